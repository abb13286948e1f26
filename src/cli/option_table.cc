/*
 * Holds the option rows in one constant array and checks them while compiling. RowsAreComplete
 * looks at the rows by themselves; NamesKindsOfTheTable compares them with kOperationKinds in both
 * directions. Each feeds a static_assert, so an inconsistent row stops the build instead of
 * failing at run time. The rest of the program reaches the array through the span kOptionTable,
 * and a row's index there is what the scanner hands back for an option it finds.
 */
#include "cli/option_table.h"

#include <string_view>

#include "cli/option_handlers.h"

namespace {

using K = OperationKind;
// These names stand for the bare true, false and enum values in the columns of kRows. A row that
// stops early leaves its remaining columns to OptionRow's defaults.
constexpr bool kArgument = true;
constexpr bool kNoArgument = false;
// Fills the kind column of a row that appends no operation but has to reach a later column, as
// "help" and "from-file" do.
constexpr auto kNoKind = std::nullopt;
constexpr auto kOneFile = OneFileRule::kAlways;
constexpr auto kOneFileFromStdin = OneFileRule::kWhenStandardInput;
constexpr auto kOneFileUnlessStandardOutput = OneFileRule::kUnlessStandardOutput;
// Columns are filled by position, so a row that ends in kNotInHelp has to spell out this one-file
// rule first.
constexpr auto kAnyFiles = OneFileRule::kNone;
constexpr bool kNotInHelp = false;

// name, argument, handler, operation kind, one-file rule, described by --help
constexpr OptionRow kRows[] = {
    {"preserve-modtime", kNoArgument, PreserveModtime},
    {"with-filename", kNoArgument, WithFilename},
    {"no-filename", kNoArgument, NoFilename},
    {"no-utf8-convert", kNoArgument, NoUtf8Convert},
    {"dont-use-padding", kNoArgument, DontUsePadding},
    {"no-cued-seekpoints", kNoArgument, NoCuedSeekpoints},
    // Shorthand operations.
    {"show-md5sum", kNoArgument, AddOperation, K::kShowMd5sum},
    {"show-min-blocksize", kNoArgument, AddOperation, K::kShowMinBlocksize},
    {"show-max-blocksize", kNoArgument, AddOperation, K::kShowMaxBlocksize},
    {"show-min-framesize", kNoArgument, AddOperation, K::kShowMinFramesize},
    {"show-max-framesize", kNoArgument, AddOperation, K::kShowMaxFramesize},
    {"show-sample-rate", kNoArgument, AddOperation, K::kShowSampleRate},
    {"show-channels", kNoArgument, AddOperation, K::kShowChannels},
    {"show-bps", kNoArgument, AddOperation, K::kShowBps},
    {"show-total-samples", kNoArgument, AddOperation, K::kShowTotalSamples},
    {"set-md5sum", kArgument, SetMd5sum, K::kSetMd5sum, kAnyFiles, kNotInHelp},
    {"set-min-blocksize", kArgument, SetBlocksize, K::kSetMinBlocksize, kAnyFiles, kNotInHelp},
    {"set-max-blocksize", kArgument, SetBlocksize, K::kSetMaxBlocksize, kAnyFiles, kNotInHelp},
    {"set-min-framesize", kArgument, SetFramesize, K::kSetMinFramesize, kAnyFiles, kNotInHelp},
    {"set-max-framesize", kArgument, SetFramesize, K::kSetMaxFramesize, kAnyFiles, kNotInHelp},
    {"set-sample-rate", kArgument, SetSampleRate, K::kSetSampleRate, kAnyFiles, kNotInHelp},
    {"set-channels", kArgument, SetChannels, K::kSetChannels, kAnyFiles, kNotInHelp},
    {"set-bps", kArgument, SetBps, K::kSetBps, kAnyFiles, kNotInHelp},
    {"set-total-samples", kArgument, SetTotalSamples, K::kSetTotalSamples, kAnyFiles, kNotInHelp},
    {"show-vendor-tag", kNoArgument, AddOperation, K::kShowVendorTag},
    {"show-tag", kArgument, TagName, K::kShowTag},
    {"remove-all-tags", kNoArgument, AddOperation, K::kRemoveAllTags},
    {"remove-tag", kArgument, TagName, K::kRemoveTag},
    {"remove-first-tag", kArgument, TagName, K::kRemoveFirstTag},
    {"set-tag", kArgument, SetTag, K::kSetTag},
    {"set-tag-from-file", kArgument, SetTagFromFile, K::kSetTag},
    {"import-tags-from", kArgument, FileName, K::kImportTagsFrom, kOneFileFromStdin},
    {"export-tags-to", kArgument, FileName, K::kExportTagsTo, kOneFileUnlessStandardOutput},
    {"import-cuesheet-from", kArgument, ImportCuesheetFrom, K::kImportCuesheetFrom, kOneFile},
    {"export-cuesheet-to", kArgument, FileName, K::kExportCuesheetTo, kOneFile},
    {"import-picture-from", kArgument, ImportPictureFrom, K::kImportPictureFrom},
    {"export-picture-to", kArgument, ExportPictureTo, K::kExportPictureTo, kOneFile},
    {"add-seekpoint", kArgument, AddSeekpoint, K::kAddSeekpoint},
    {"add-replay-gain", kNoArgument, AddOperation, K::kAddReplayGain},
    {"scan-replay-gain", kNoArgument, AddOperation, K::kScanReplayGain},
    {"remove-replay-gain", kNoArgument, RemoveReplayGain, K::kRemoveTag},
    {"add-padding", kArgument, AddPadding, K::kAddPadding},
    {"help", kNoArgument, Help, kNoKind, kAnyFiles, kNotInHelp},
    {"version", kNoArgument, Version},
    // Major operations.
    {"list", kNoArgument, AddOperation, K::kList},
    {"append", kNoArgument, AddOperation, K::kAppend, kAnyFiles, kNotInHelp},
    {"remove", kNoArgument, AddOperation, K::kRemove},
    {"remove-all", kNoArgument, AddOperation, K::kRemoveAll},
    {"merge-padding", kNoArgument, AddOperation, K::kMergePadding},
    {"sort-padding", kNoArgument, AddOperation, K::kSortPadding},
    // Block selection for the major operations.
    {"block-number", kArgument, BlockNumber},
    {"block-type", kArgument, BlockType},
    {"except-block-type", kArgument, ExceptBlockType},
    {"data-format", kArgument, DataFormat},
    {"application-data-format", kArgument, ApplicationDataFormat},
    {"from-file", kArgument, FromFile, kNoKind, kAnyFiles, kNotInHelp},
    // Added since: after every older option.
    {"ebu-r128", kNoArgument, EbuR128},
    {"check", kNoArgument, AddOperation, K::kCheck},
    {"json", kNoArgument, JsonOutput},
    {"replace-tag", kArgument, SetTag, K::kReplaceTag},
    {"replace-tag-from-file", kArgument, SetTagFromFile, K::kReplaceTag},
    {"keep-only-tags", kArgument, KeepOnlyTags, K::kKeepOnlyTags},
    {"replace-picture-from", kArgument, ImportPictureFrom, K::kReplacePictureFrom},
    {"summarize-data", kNoArgument, SummarizeData},
    {"remove-id3v2-tag", kNoArgument, AddOperation, K::kRemoveId3v2Tag},
    {"skip-tagged", kNoArgument, SkipTagged},
    {"avoid-clipping", kNoArgument, AvoidClipping},
    {"clip-limit", kArgument, ClipLimit},
    {"threads", kArgument, Jobs},
};

// What the combination checks rely on: a kind in every row with a one-file
// rule, and no name twice. (The handlers are checked by a test: a function's
// address is no constant under the sanitizers.)
constexpr bool RowsAreComplete() {
  // Compares each row with all the others, so a pair is looked at twice; the work is done by the
  // compiler and costs nothing at run time.
  for (const OptionRow& row : kRows) {
    if (row.one_file != OneFileRule::kNone && !row.kind) return false;
    for (const OptionRow& other : kRows) {
      // The addresses tell a row from itself. The names go through string_view because == on two
      // const char* would compare pointers, not text.
      if (&other != &row && std::string_view(other.name) == row.name) return false;
    }
  }
  return true;
}
static_assert(RowsAreComplete(), "every option row needs a name of its own and the kind it reads");

// Every kind an option appends has its row in kOperationKinds, so its effect
// on the file and its mode are known; and every kind is appended by the
// option its row names.
constexpr bool NamesKindsOfTheTable() {
  // From option to kind: rows without a kind, such as "threads", have nothing to look up and pass.
  for (const OptionRow& row : kRows) {
    if (row.kind && !HasKindRow(*row.kind)) return false;
  }
  // From kind to option: a kind may stand in several rows, so one row that has both the kind and
  // the name is enough. kSetTag is in "set-tag" and "set-tag-from-file", and kRemoveTag is in
  // "remove-tag" and "remove-replay-gain"; kOperationKinds names one option for each.
  for (const KindRow& kind : kOperationKinds) {
    bool named = false;
    for (const OptionRow& row : kRows) {
      // An empty row.kind compares unequal to a kind, so rows without one can't match here.
      if (row.kind == kind.kind && std::string_view(row.name) == kind.option) named = true;
    }
    if (!named) return false;
  }
  return true;
}
// A new option whose kind is missing from kOperationKinds fails here, and so does renaming an
// option in kRows without renaming it there.
static_assert(NamesKindsOfTheTable(),
              "every option's kind needs its row in kOperationKinds (src/common/operation_kind.h), "
              "and every row there the option it names");

}  // namespace

// The span refers to kRows without copying it and takes its length from the array, so a new row
// needs no count changed. The extern declaration in the header gives this const object external
// linkage; kRows itself stays private to this source.
const std::span<const OptionRow> kOptionTable(kRows);
