#include "driver/shorthand_executor.h"

#include <cstddef>
#include <iterator>

#include "blocks/id3v2_removal.h"
#include "blocks/padding.h"
#include "blocks/seekpoints.h"
#include "blocks/streaminfo_ops.h"
#include "cuesheet/cuesheet_ops.h"
#include "picture/picture_ops.h"
#include "tags/tag_ops.h"

namespace {

using Routine = bool (*)(const ShorthandContext& ctx, const Operation& op);

// The ReplayGain operations run over all files once every file is written.
bool LaterOverAllFiles(const ShorthandContext&, const Operation&) {
  return true;
}

// The major kinds (KindMode::kMajor) never reach this executor.
bool NotShorthand(const ShorthandContext&, const Operation&) {
  return false;
}

// The routine of each kind, in the order of the kinds; a major kind's row
// names its run, which RunMajorOperation or RunCheck start instead.
#define SHORTHAND_ROUTINE_kShorthand(routine) routine
#define SHORTHAND_ROUTINE_kMajor(routine) NotShorthand
constexpr Routine kRoutines[] = {
#define OPERATION(kind, name, argument, handler, effect, mode, files, routine, help) \
  SHORTHAND_ROUTINE_##mode(routine),
#include "common/option_rows.def"
};
#undef SHORTHAND_ROUTINE_kShorthand
#undef SHORTHAND_ROUTINE_kMajor
}  // namespace

bool RunShorthandOperation(const ShorthandContext& ctx, const Operation& op) {
  const auto index = static_cast<size_t>(op.kind);
  if (index >= std::size(kRoutines)) return false;
  return kRoutines[index](ctx, op);
}
