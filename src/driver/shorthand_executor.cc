#include "driver/shorthand_executor.h"

#include <cstddef>
#include <iterator>

#include "cuesheet/cuesheet_ops.h"
#include "picture/picture_ops.h"
#include "streamops/id3v2_removal.h"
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

// The routine of each kind, in the order of the kinds.
constexpr Routine kRoutines[] = {
#define OPERATION(kind, name, argument, handler, effect, mode, files, routine, help) routine,
#include "common/option_rows.def"
};
}  // namespace

bool ShorthandExecutor(const ShorthandContext& ctx, const Operation& op) {
  const auto index = static_cast<size_t>(op.kind);
  if (index >= std::size(kRoutines)) return false;
  return kRoutines[index](ctx, op);
}
