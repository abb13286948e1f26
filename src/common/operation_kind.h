// What an operation kind is: one row of kOperationKinds per kind, holding the
// option that creates it, whether it can change the file it runs on and
// whether it is shorthand or major. The shorthand routine of each kind is a
// row of kRoutines (src/driver/shorthand_executor.cc), which is checked
// against this table; the option rows (src/cli/option_table.cc) are checked
// to name a kind of this table, and every kind by the option of its row.
#ifndef TAGSMITH_COMMON_OPERATION_KIND_H_
#define TAGSMITH_COMMON_OPERATION_KIND_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

// Operation kinds are named after the options that create them. The values
// are stable: a new kind, shorthand or major, goes at the end, and its row at
// the end of kOperationKinds.
enum class OperationKind : uint32_t {
  kShowMd5sum = 0,
  kShowMinBlocksize,
  kShowMaxBlocksize,
  kShowMinFramesize,
  kShowMaxFramesize,
  kShowSampleRate,
  kShowChannels,
  kShowBps,
  kShowTotalSamples,
  kSetMd5sum,
  kSetMinBlocksize,  // 10
  kSetMaxBlocksize,
  kSetMinFramesize,
  kSetMaxFramesize,
  kSetSampleRate,
  kSetChannels,
  kSetBps,
  kSetTotalSamples,
  kShowVendorTag,
  kShowTag,
  kRemoveAllTags,  // 20
  kRemoveTag,
  kRemoveFirstTag,
  kSetTag,
  kImportTagsFrom,
  kExportTagsTo,
  kImportCuesheetFrom,
  kExportCuesheetTo,
  kImportPictureFrom,
  kExportPictureTo,
  kAddSeekpoint,  // 30
  kAddReplayGain,
  kScanReplayGain,
  kAddPadding,
  kList,
  kAppend,
  kRemove,
  kRemoveAll,
  kMergePadding,
  kSortPadding,
  kCheck,  // 40
};

// Whether operations of the kind may change the file they run on, whether or
// not they change anything in a given run. A file that is to be changed is
// refused when its metadata could not all be read (a damaged block), so a kind
// that only reads must say so to run on such a file.
enum class FileEffect : uint8_t { kReadsOnly, kMayChange };

// Shorthand kinds run together on each file in turn; a major kind runs alone.
enum class KindMode : uint8_t { kShorthand, kMajor };

struct KindRow {
  // Every field is given: a row cannot leave one to a default.
  constexpr KindRow(OperationKind row_kind, const char* row_option, FileEffect row_effect,
                    KindMode row_mode)
      : kind(row_kind), option(row_option), effect(row_effect), mode(row_mode) {}

  OperationKind kind;
  const char* option;  // the option that creates it, without "--"
  FileEffect effect;
  KindMode mode;
};

namespace operation_kind_rows {
using K = OperationKind;
constexpr auto kReads = FileEffect::kReadsOnly;
constexpr auto kChanges = FileEffect::kMayChange;
constexpr auto kShorthand = KindMode::kShorthand;
constexpr auto kMajor = KindMode::kMajor;

// kind, the option that creates it, its effect on the file, its mode
inline constexpr KindRow kRows[] = {
    {K::kShowMd5sum, "show-md5sum", kReads, kShorthand},
    {K::kShowMinBlocksize, "show-min-blocksize", kReads, kShorthand},
    {K::kShowMaxBlocksize, "show-max-blocksize", kReads, kShorthand},
    {K::kShowMinFramesize, "show-min-framesize", kReads, kShorthand},
    {K::kShowMaxFramesize, "show-max-framesize", kReads, kShorthand},
    {K::kShowSampleRate, "show-sample-rate", kReads, kShorthand},
    {K::kShowChannels, "show-channels", kReads, kShorthand},
    {K::kShowBps, "show-bps", kReads, kShorthand},
    {K::kShowTotalSamples, "show-total-samples", kReads, kShorthand},
    {K::kSetMd5sum, "set-md5sum", kChanges, kShorthand},
    {K::kSetMinBlocksize, "set-min-blocksize", kChanges, kShorthand},
    {K::kSetMaxBlocksize, "set-max-blocksize", kChanges, kShorthand},
    {K::kSetMinFramesize, "set-min-framesize", kChanges, kShorthand},
    {K::kSetMaxFramesize, "set-max-framesize", kChanges, kShorthand},
    {K::kSetSampleRate, "set-sample-rate", kChanges, kShorthand},
    {K::kSetChannels, "set-channels", kChanges, kShorthand},
    {K::kSetBps, "set-bps", kChanges, kShorthand},
    {K::kSetTotalSamples, "set-total-samples", kChanges, kShorthand},
    {K::kShowVendorTag, "show-vendor-tag", kReads, kShorthand},
    {K::kShowTag, "show-tag", kReads, kShorthand},
    {K::kRemoveAllTags, "remove-all-tags", kChanges, kShorthand},
    {K::kRemoveTag, "remove-tag", kChanges, kShorthand},
    {K::kRemoveFirstTag, "remove-first-tag", kChanges, kShorthand},
    {K::kSetTag, "set-tag", kChanges, kShorthand},
    {K::kImportTagsFrom, "import-tags-from", kChanges, kShorthand},
    {K::kExportTagsTo, "export-tags-to", kReads, kShorthand},
    {K::kImportCuesheetFrom, "import-cuesheet-from", kChanges, kShorthand},
    {K::kExportCuesheetTo, "export-cuesheet-to", kReads, kShorthand},
    {K::kImportPictureFrom, "import-picture-from", kChanges, kShorthand},
    {K::kExportPictureTo, "export-picture-to", kReads, kShorthand},
    {K::kAddSeekpoint, "add-seekpoint", kChanges, kShorthand},
    {K::kAddReplayGain, "add-replay-gain", kChanges, kShorthand},
    {K::kScanReplayGain, "scan-replay-gain", kReads, kShorthand},
    {K::kAddPadding, "add-padding", kChanges, kShorthand},
    {K::kList, "list", kReads, kMajor},
    {K::kAppend, "append", kChanges, kMajor},
    {K::kRemove, "remove", kChanges, kMajor},
    {K::kRemoveAll, "remove-all", kChanges, kMajor},
    {K::kMergePadding, "merge-padding", kChanges, kMajor},
    {K::kSortPadding, "sort-padding", kChanges, kMajor},
    {K::kCheck, "check", kReads, kMajor},
};
}  // namespace operation_kind_rows

inline constexpr auto& kOperationKinds = operation_kind_rows::kRows;

// The number of kinds is the number of rows. A kind of the enumeration
// without a row cannot be used: every option row's kind is checked to have
// one (src/cli/option_table.cc).
inline constexpr size_t kOperationKindCount = std::size(kOperationKinds);

// Row i holds kind i.
constexpr bool KindRowsAreInOrder() {
  for (size_t i = 0; i < kOperationKindCount; ++i) {
    if (static_cast<size_t>(kOperationKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(KindRowsAreInOrder(), "kOperationKinds needs one row per OperationKind, in order");

constexpr bool HasKindRow(OperationKind kind) {
  return static_cast<size_t>(kind) < kOperationKindCount;
}

// The row of a kind; REQUIRES: HasKindRow(kind).
constexpr const KindRow& RowOf(OperationKind kind) {
  return kOperationKinds[static_cast<size_t>(kind)];
}

constexpr bool IsMajorKind(OperationKind kind) {
  return RowOf(kind).mode == KindMode::kMajor;
}

// Whether operations of the kind may change the file they run on (FileEffect).
constexpr bool ChangesFile(OperationKind kind) {
  return RowOf(kind).effect == FileEffect::kMayChange;
}

#endif  // TAGSMITH_COMMON_OPERATION_KIND_H_
