#include "driver/shorthand_executor.h"

#include "cuesheet/cuesheet_ops.h"
#include "picture/picture_ops.h"
#include "streamops/padding.h"
#include "streamops/seekpoints.h"
#include "streamops/streaminfo_ops.h"
#include "tags/tag_ops.h"

bool ShorthandExecutor(const ShorthandContext& ctx, Operation& op) {
  const auto kind = static_cast<uint32_t>(op.kind);
  if (kind <= static_cast<uint32_t>(OperationKind::kSetTotalSamples)) {
    return StreamInfoOperation(ctx, op);
  }
  switch (op.kind) {
    case OperationKind::kShowVendorTag:
    case OperationKind::kShowTag:
    case OperationKind::kRemoveAllTags:
    case OperationKind::kRemoveTag:
    case OperationKind::kRemoveFirstTag:
    case OperationKind::kSetTag:
    case OperationKind::kImportTagsFrom:
    case OperationKind::kExportTagsTo:
      return TagOperation(ctx, op);
    case OperationKind::kImportCuesheetFrom:
    case OperationKind::kExportCuesheetTo:
      return CuesheetOperation(ctx, op);
    case OperationKind::kImportPictureFrom:
    case OperationKind::kExportPictureTo:
      return PictureOperation(ctx, op);
    case OperationKind::kAddSeekpoint:
      return AddSeekpoints(ctx, op);
    case OperationKind::kAddReplayGain:
    case OperationKind::kScanReplayGain:
      return true;  // these run over all files once every file is written
    case OperationKind::kAddPadding:
      return AddPadding(ctx, op);
    default:
      return false;
  }
}
