/*
 * Asks the processor once and keeps the answer; builds without AVX code answer false.
 */
#include "replaygain/avx_dispatch.h"

bool HasAvx() {
#if TAGSMITH_AVX_BUILD
  static const bool has = __builtin_cpu_supports("avx");
  return has;
#else
  return false;
#endif
}
