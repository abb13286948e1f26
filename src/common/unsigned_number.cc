/*
 * Accumulates digits in 64 bits and narrows the result for the 32-bit form; *value is written only
 * on success.
 */
#include "common/unsigned_number.h"

bool ParseUnsigned64(const char* text, uint64_t* value) {
  if (*text == '\0') return false;
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t d = static_cast<uint64_t>(*p - '0');
    // Tested before multiplying, since unsigned overflow wraps silently: for d = 6 the limit is
    // 1844674407370955160.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

bool ParseUnsigned(const char* text, uint32_t* value) {
  uint64_t v = 0;
  if (!ParseUnsigned64(text, &v) || v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}
