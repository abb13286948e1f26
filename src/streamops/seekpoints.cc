/*
 * Leaves both reporting and result to NotAvailable(); no seekpoint is computed here.
 */
#include "streamops/seekpoints.h"

#include "driver/not_available.h"

bool AddSeekpoints(const ShorthandContext& ctx, const Operation& op) { return NotAvailable(ctx, op); }
