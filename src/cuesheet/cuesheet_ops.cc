#include "cuesheet/cuesheet_ops.h"

#include "driver/not_available.h"

bool CuesheetOperation(const ShorthandContext& ctx, const Operation& op) { return NotAvailable(ctx, op); }
