// The "C" locale as an object of its own, for the numbers a run reads or
// writes in one fixed form whatever the user's locale (cue sheet times, the
// dB figures of the manual), through the *_l calls or uselocale.
#ifndef TAGSMITH_COMMON_C_LOCALE_H_
#define TAGSMITH_COMMON_C_LOCALE_H_

#include <locale.h>

// Made on the first call and kept for the run; static_cast<locale_t>(0) when
// it could not be made (out of memory), which each caller handles as its
// task needs. Safe to call from several threads.
locale_t CLocale();

#endif  // TAGSMITH_COMMON_C_LOCALE_H_
