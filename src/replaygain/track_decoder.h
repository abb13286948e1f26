// Decoding one file completely through libFLAC into the loudness analysis.
#ifndef TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_
#define TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_

#include "replaygain/loudness.h"

// What the decoder's callbacks share: the format from the STREAMINFO block,
// a flag for anything that went wrong, and the analysis being fed.
struct ReplayGainDecodeContext {
  unsigned channels = 0;
  unsigned bits_per_sample = 0;
  unsigned sample_rate = 0;
  bool error = false;
  GainAnalysisState* analysis = nullptr;
};

// Decodes the named file (MD5 checking off) and feeds every sample to
// analysis, scaled to 16-bit level, in chunks of at most kGainChunkSamples,
// with each block's peak; then finishes the track into *gain and *peak.
// Returns null on success, otherwise the reason ("memory allocation error",
// "initializing decoder" or "decoding file") and prints nothing; analysis is
// then in the middle of a track and must be started again before reuse.
const char* AnalyzeTrack(const char* name, GainAnalysisState* analysis, float* gain, float* peak);

#endif  // TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_
