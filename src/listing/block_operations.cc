#include "listing/block_operations.h"

#include <cstdio>

#include "common/diagnostics.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "listing/block_json.h"
#include "listing/block_listing.h"
#include "listing/block_selection.h"

namespace {

bool List(const MajorContext& ctx) {
  const char* prefix = ctx.prefix_with_filename ? ctx.filename : nullptr;
  IteratorPtr it = NewIterator(ctx.chain);
  Json* blocks = nullptr;
  if (ctx.report != nullptr) blocks = &(ctx.report->object["blocks"] = Json::array());
  uint32_t number = 0;
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block == nullptr) {
      fflush(stdout);
      Diagnostic("%s: ERROR: couldn't get block from chain\n", ctx.filename);
      return false;
    }
    if (PassesSelection(*ctx.selection, *block, number)) {
      if (blocks != nullptr) {
        blocks->push_back(BlockJson(*block, number));
      } else {
        ListBlock(*block, number, prefix, ctx.utf8_convert, ctx.application_data_format_is_hexdump,
                  stdout, ctx.summarize_data);
      }
    }
    ++number;
  } while (FLAC__metadata_iterator_next(it.get()));
  return true;
}

// Deletes every block after STREAMINFO that passes the selection (all of them
// when select_all), each replaced by PADDING of its length when use_padding.
// Numbers are those of the chain as read: a replacing PADDING block is stepped
// over uncounted. Returns false when libFLAC refused a deletion.
bool Remove(const MajorContext& ctx, bool select_all) {
  IteratorPtr it = NewIterator(ctx.chain);
  uint32_t number = 0;
  while (FLAC__metadata_iterator_next(it.get())) {
    ++number;
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (!select_all && !PassesSelection(*ctx.selection, *block, number)) continue;
    // The iterator is left on the block before the deleted one; with padding
    // the next block is the replacement, which is not offered again.
    if (!FLAC__metadata_iterator_delete_block(it.get(), ctx.use_padding)) return false;
    if (ctx.use_padding && !FLAC__metadata_iterator_next(it.get())) return false;
  }
  return true;
}

// What each major kind of this routine does; kNone for the other kinds.
enum class BlockStep : uint8_t {
  kNone,
  kList,
  kAppend,
  kRemove,
  kRemoveAll,
  kMergePadding,
  kSortPadding,
};

constexpr BlockStep StepOf(OperationKind kind) {
  switch (kind) {
    case OperationKind::kList:
      return BlockStep::kList;
    case OperationKind::kAppend:
      return BlockStep::kAppend;
    case OperationKind::kRemove:
      return BlockStep::kRemove;
    case OperationKind::kRemoveAll:
      return BlockStep::kRemoveAll;
    case OperationKind::kMergePadding:
      return BlockStep::kMergePadding;
    case OperationKind::kSortPadding:
      return BlockStep::kSortPadding;
    default:
      return BlockStep::kNone;
  }
}
static_assert(HasCaseForEveryKindOf("RunBlockOperation",
                                    [](OperationKind kind) {
                                      return StepOf(kind) != BlockStep::kNone;
                                    }),
              "a kind whose row names RunBlockOperation needs its case in StepOf");

}  // namespace

bool RunBlockOperation(const MajorContext& ctx, OperationKind kind, bool* changed) {
  *changed = false;
  switch (StepOf(kind)) {
    case BlockStep::kList:
      return List(ctx);
    case BlockStep::kAppend:
      fflush(stdout);
      DiagnosticText("ERROR: --append not implemented yet\n");
      return false;
    case BlockStep::kRemove:
    case BlockStep::kRemoveAll:
      if (!Remove(ctx, StepOf(kind) == BlockStep::kRemoveAll)) return false;
      break;
    case BlockStep::kMergePadding:
      FLAC__metadata_chain_merge_padding(ctx.chain);
      break;
    case BlockStep::kSortPadding:
      FLAC__metadata_chain_sort_padding(ctx.chain);
      break;
    case BlockStep::kNone:
      return NoRoutine(ctx.filename, kind);
  }
  *changed = true;
  return true;
}
