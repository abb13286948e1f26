/*
 * Passes every padding operation straight to NotAvailable(), whose result becomes AddPadding()'s
 * own.
 */
#include "streamops/padding.h"

#include "driver/not_available.h"

bool AddPadding(const ShorthandContext& ctx, const Operation& op) { return NotAvailable(ctx, op); }
