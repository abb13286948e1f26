/*
 * Takes one file through the run's major operation: a session is opened, the chain loaded into
 * memory, the operation run on it, and the chain saved if it was changed. A step that fails
 * returns false at once, so the save is reached only after the steps before it succeeded. The
 * session that loaded the chain is also the one that saves it.
 */
#include "driver/major_run.h"

#include "blocks/block_operations.h"
#include "common/fatal_error.h"
#include "common/flac_ptr.h"
#include "editing/edit_session.h"
#include "files/file_times.h"
#include "formats/id3v2.h"

namespace {

// The pointer returned points into options, which must outlive its use. The first major operation
// found is taken.
const Operation* MajorOperation(const CommandOptions& options) {
  for (const Operation& op : options.ops.operations) {
    if (IsMajorKind(op.kind)) return &op;
  }
  return nullptr;
}

}  // namespace

bool RunMajorOperation(const std::string& filename, const CommandOptions& options,
                       FileReport* report) {
  const Operation* op = MajorOperation(options);
  if (op == nullptr) return false;

  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) FatalError("out of memory allocating chain");
  // Before the read, which may move the access time.
  FileTimes kept_times;
  if (options.preserve_modtime) kept_times = TakeFileTimes(filename.c_str());
  EditSession session(filename.c_str(),
                      ChangesFile(op->kind) ? EditAccess::kWrite : EditAccess::kRead);
  if (!session.Open()) return false;
  const ChainRead read = LoadChain(session, chain.get());
  if (read == ChainRead::kFailed) return false;
  if (session.id3v2_length() > 0) WarnOfId3v2Tag(filename.c_str(), session.id3v2_length());

  MajorContext ctx;
  ctx.filename = filename.c_str();
  ctx.results =
      FileResults(ctx.filename, options.prefix_with_filename == FilenamePrefix::kYes, report);
  ctx.chain = chain.get();
  ctx.selection = &options.selection;
  ctx.use_padding = options.use_padding;
  ctx.utf8_convert = options.utf8_convert;
  ctx.application_data_format_is_hexdump = options.application_data_format_is_hexdump;
  ctx.summarize_data = options.summarize_data;
  bool changed = false;
  if (!RunBlockOperation(ctx, op->kind, &changed)) return false;
  // List ends here, so a chain that can be read but not written can still be listed.
  if (!changed) return true;
  // Nothing is changed once results (the long help) could not be written.
  if (!CheckChainWritable(read, filename.c_str())) return false;
  // A null pointer stands for times that are not to be kept.
  return SaveEditedChain(session, chain.get(), options.use_padding,
                         options.preserve_modtime ? &kept_times : nullptr);
}
