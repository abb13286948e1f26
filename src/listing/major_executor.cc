#include "listing/major_executor.h"

#include <cstdio>

#include "chain/edit_session.h"
#include "chain/file_times.h"
#include "common/fatal_error.h"
#include "common/flac_ptr.h"
#include "listing/block_listing.h"
#include "listing/block_selection.h"

namespace {

bool List(FLAC__Metadata_Chain* chain, const std::string& name, const CommandOptions& options) {
  const char* prefix =
      options.prefix_with_filename == FilenamePrefix::kYes ? name.c_str() : nullptr;
  IteratorPtr it = NewIterator(chain);
  uint32_t number = 0;
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block == nullptr) {
      fflush(stdout);
      fprintf(stderr, "%s: ERROR: couldn't get block from chain\n", name.c_str());
      return false;
    }
    if (PassesSelection(options.selection, *block, number)) {
      ListBlock(*block, number, prefix, options.utf8_convert,
                options.application_data_format_is_hexdump, stdout);
    }
    ++number;
  } while (FLAC__metadata_iterator_next(it.get()));
  return true;
}

// Deletes every block after STREAMINFO that passes the selection (all of them
// when select_all), each replaced by PADDING of its length when use_padding.
// Numbers are those of the chain as read: a replacing PADDING block is stepped
// over uncounted. Returns false when libFLAC refused a deletion.
bool Remove(FLAC__Metadata_Chain* chain, const CommandOptions& options, bool select_all) {
  IteratorPtr it = NewIterator(chain);
  uint32_t number = 0;
  while (FLAC__metadata_iterator_next(it.get())) {
    ++number;
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (!select_all && !PassesSelection(options.selection, *block, number)) continue;
    // The iterator is left on the block before the deleted one; with padding
    // the next block is the replacement, which is not offered again.
    if (!FLAC__metadata_iterator_delete_block(it.get(), options.use_padding)) return false;
    if (options.use_padding && !FLAC__metadata_iterator_next(it.get())) return false;
  }
  return true;
}

const Operation* MajorOperation(const CommandOptions& options) {
  for (const Operation& op : options.ops.operations) {
    if (IsMajorKind(op.kind)) return &op;
  }
  return nullptr;
}

}  // namespace

bool MajorExecutor(const std::string& filename, const CommandOptions& options) {
  const Operation* op = MajorOperation(options);
  if (op == nullptr) return false;

  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) FatalError("out of memory allocating chain");
  // Before the read, which may move the access time.
  FileTimes kept_times;
  if (options.preserve_modtime) kept_times = TakeFileTimes(filename.c_str());
  EditSession session(filename.c_str(),
                      op->kind == OperationKind::kList ? EditAccess::kRead : EditAccess::kWrite);
  if (!session.Open()) return false;
  const ChainRead read = LoadChain(session, chain.get());
  if (read == ChainRead::kFailed) return false;

  switch (op->kind) {
    case OperationKind::kList:
      return List(chain.get(), filename, options);
    case OperationKind::kAppend:
      fflush(stdout);
      fputs("ERROR: --append not implemented yet\n", stderr);
      return false;
    case OperationKind::kRemove:
    case OperationKind::kRemoveAll:
      if (!Remove(chain.get(), options, op->kind == OperationKind::kRemoveAll)) return false;
      break;
    case OperationKind::kMergePadding:
      FLAC__metadata_chain_merge_padding(chain.get());
      break;
    case OperationKind::kSortPadding:
      FLAC__metadata_chain_sort_padding(chain.get());
      break;
    default:
      return false;
  }
  // Nothing is changed once results (the long help) could not be written.
  if (!MayWriteChain(read, filename.c_str())) return false;
  return SaveEditedChain(session, chain.get(), options.use_padding,
                         options.preserve_modtime ? &kept_times : nullptr);
}
