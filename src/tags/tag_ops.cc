#include "tags/tag_ops.h"

#include "driver/not_available.h"

bool TagOperation(const ShorthandContext& ctx, const Operation& op) { return NotAvailable(ctx, op); }
