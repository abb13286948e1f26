/*
 * Records the removal as two flags; a null remove_id3v2 leaves both unchanged.
 */
#include "blocks/id3v2_removal.h"

bool RemoveId3v2Tag(const ShorthandContext& ctx, const Operation&) {
  if (ctx.id3v2_length == 0 || ctx.remove_id3v2 == nullptr) return true;
  *ctx.remove_id3v2 = true;
  *ctx.needs_write = true;
  return true;
}
