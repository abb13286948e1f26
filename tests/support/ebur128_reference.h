// libebur128, which the loudness measurement is checked and timed against.
#ifndef TAGSMITH_SUPPORT_EBUR128_REFERENCE_H_
#define TAGSMITH_SUPPORT_EBUR128_REFERENCE_H_

#include <ebur128.h>

#include <memory>

struct EbuStateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using EbuStatePtr = std::unique_ptr<ebur128_state, EbuStateDeleter>;

#endif  // TAGSMITH_SUPPORT_EBUR128_REFERENCE_H_
