// libebur128, which the loudness measurement is checked and timed against.
#ifndef TAGSMITH_SUPPORT_EBUR128_REFERENCE_H_
#define TAGSMITH_SUPPORT_EBUR128_REFERENCE_H_

#include <ebur128.h>

#include <memory>

struct EbuStateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using EbuStatePtr = std::unique_ptr<ebur128_state, EbuStateDeleter>;

// A libebur128 channel that weighs as much in the sum of channels: 0 (not
// measured), 1.41 (a surround channel) or 1.
inline int EbuChannel(double weight) {
  return weight == 0.0 ? EBUR128_UNUSED : weight == 1.0 ? EBUR128_LEFT : EBUR128_LEFT_SURROUND;
}

#endif  // TAGSMITH_SUPPORT_EBUR128_REFERENCE_H_
