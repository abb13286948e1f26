/*
 * Looks up the routine for an operation in a constant table indexed by the numeric value of its
 * kind, then calls it with the chain's context and returns its result. Because the lookup is a
 * plain index and not a search, the table's order matters, and a compile-time check stops the
 * build when it drifts from kOperationKinds. Kinds that are carried out elsewhere keep a row too,
 * pointing at one of two stubs that do nothing but report success or failure.
 */
#include "driver/shorthand_executor.h"

#include <cstddef>
#include <iterator>

#include "cuesheet/cuesheet_ops.h"
#include "picture/picture_ops.h"
#include "streamops/padding.h"
#include "streamops/seekpoints.h"
#include "streamops/streaminfo_ops.h"
#include "tags/tag_ops.h"

namespace {

using Routine = bool (*)(const ShorthandContext& ctx, const Operation& op);

// The ReplayGain operations run over all files once every file is written.
bool LaterOverAllFiles(const ShorthandContext&, const Operation&) {
  return true;
}

// RunMajorOperation runs the major kinds (KindMode::kMajor), never this executor.
bool NotShorthand(const ShorthandContext&, const Operation&) {
  return false;
}

struct KindRoutine {
  OperationKind kind;
  Routine routine;
};

using K = OperationKind;
// Kinds that share a routine are told apart inside it, since the routine receives the whole
// operation. A new kind needs its row at the matching position, even if only a stub fits it.
constexpr KindRoutine kRoutines[] = {
    {K::kShowMd5sum, StreamInfoOperation},
    {K::kShowMinBlocksize, StreamInfoOperation},
    {K::kShowMaxBlocksize, StreamInfoOperation},
    {K::kShowMinFramesize, StreamInfoOperation},
    {K::kShowMaxFramesize, StreamInfoOperation},
    {K::kShowSampleRate, StreamInfoOperation},
    {K::kShowChannels, StreamInfoOperation},
    {K::kShowBps, StreamInfoOperation},
    {K::kShowTotalSamples, StreamInfoOperation},
    {K::kSetMd5sum, StreamInfoOperation},
    {K::kSetMinBlocksize, StreamInfoOperation},
    {K::kSetMaxBlocksize, StreamInfoOperation},
    {K::kSetMinFramesize, StreamInfoOperation},
    {K::kSetMaxFramesize, StreamInfoOperation},
    {K::kSetSampleRate, StreamInfoOperation},
    {K::kSetChannels, StreamInfoOperation},
    {K::kSetBps, StreamInfoOperation},
    {K::kSetTotalSamples, StreamInfoOperation},
    {K::kShowVendorTag, TagOperation},
    {K::kShowTag, TagOperation},
    {K::kRemoveAllTags, TagOperation},
    {K::kRemoveTag, TagOperation},
    {K::kRemoveFirstTag, TagOperation},
    {K::kSetTag, TagOperation},
    {K::kImportTagsFrom, TagOperation},
    {K::kExportTagsTo, TagOperation},
    {K::kImportCuesheetFrom, CuesheetOperation},
    {K::kExportCuesheetTo, CuesheetOperation},
    {K::kImportPictureFrom, PictureOperation},
    {K::kExportPictureTo, PictureOperation},
    {K::kAddSeekpoint, AddSeekpoints},
    {K::kAddReplayGain, LaterOverAllFiles},
    {K::kScanReplayGain, LaterOverAllFiles},
    {K::kAddPadding, AddPadding},
    {K::kList, NotShorthand},
    {K::kAppend, NotShorthand},
    {K::kRemove, NotShorthand},
    {K::kRemoveAll, NotShorthand},
    {K::kMergePadding, NotShorthand},
    {K::kSortPadding, NotShorthand},
    {K::kCheck, NotShorthand},
};

// Row i holds kind i, and every kind of kOperationKinds has a row.
constexpr bool CoversEveryKindInOrder() {
  // Sizes are compared first, so the loop below never indexes kOperationKinds with a row number it
  // doesn't have.
  if (std::size(kRoutines) != kOperationKindCount) return false;
  for (size_t i = 0; i < std::size(kRoutines); ++i) {
    if (kRoutines[i].kind != kOperationKinds[i].kind) return false;
  }
  return true;
}
static_assert(CoversEveryKindInOrder(),
              "kRoutines needs one row per row of kOperationKinds, in the same order");

}  // namespace

bool ShorthandExecutor(const ShorthandContext& ctx, const Operation& op) {
  const auto index = static_cast<size_t>(op.kind);
  // The 41 rows take indexes 0 to 40. A negative kind would turn into a huge size_t and be refused
  // here as well.
  if (index >= std::size(kRoutines)) return false;
  return kRoutines[index].routine(ctx, op);
}
