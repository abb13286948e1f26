// What ReplayGain 2.0 measures of a track and of an album: the values the
// analysis (r128_analysis.h) finds and the operations (r128_ops.h) store.
#ifndef TAGSMITH_REPLAYGAIN_R128_VALUES_H_
#define TAGSMITH_REPLAYGAIN_R128_VALUES_H_

#include <cmath>
#include <vector>

// Why a track has no loudness.
enum class R128Unmeasured {
  kTooShort,   // less audio than one 400 ms block
  kSilence,    // every measured channel silent
  kBelowGate,  // no block reaches the absolute gate of -70 LUFS
};

struct R128Values {
  double loudness = -HUGE_VAL;  // integrated, LUFS; -HUGE_VAL when it cannot be measured
  double range = 0.0;           // loudness range, LU
  double peak = 0.0;            // true peak, linear: 1.0 is full scale
  // For a track whose loudness cannot be measured, why; not set for albums.
  R128Unmeasured unmeasured = R128Unmeasured::kTooShort;
};

// False for silence, for audio below the absolute gate and for audio too
// short to hold one 400 ms block: no gain can be derived from such a
// measurement.
inline bool IsMeasured(const R128Values& values) {
  return std::isfinite(values.loudness);
}

struct R128Album {
  std::vector<R128Values> tracks;  // one per file, in the files' order
  R128Values album;
};

#endif  // TAGSMITH_REPLAYGAIN_R128_VALUES_H_
