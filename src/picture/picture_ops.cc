#include "picture/picture_ops.h"

#include "driver/not_available.h"

bool PictureOperation(const ShorthandContext& ctx, const Operation& op) { return NotAvailable(ctx, op); }
