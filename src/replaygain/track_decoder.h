// Decoding one file completely through libFLAC into the loudness analysis.
#ifndef TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_
#define TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_

#include "replaygain/loudness.h"

class FrameQueue;

// What the decoder's callbacks share: the format from the STREAMINFO block,
// a flag for anything that went wrong, and the analysis being fed, directly
// or, when another thread analyses, through queue.
struct ReplayGainDecodeContext {
  unsigned channels = 0;
  unsigned bits_per_sample = 0;
  unsigned sample_rate = 0;
  bool error = false;
  GainAnalysisState* analysis = nullptr;
  FrameQueue* queue = nullptr;
};

// Decodes the named file (MD5 checking off; Ogg FLAC when IsOggFlacName
// says so) and feeds every sample to
// analysis, scaled to 16-bit level, in chunks of at most kGainChunkSamples,
// with each block's peak; then finishes the track into *gain and *peak. With
// pipelined, a second thread analyses while this one decodes (a few frames
// ahead at most); the analysis sees exactly the same samples in the same
// order. Returns null on success, otherwise the reason ("memory allocation
// error", "initializing decoder" or "decoding file") and prints nothing;
// analysis is then in the middle of a track and must be started again before
// reuse. *open_error is the system's error number when the file could not be
// opened (analysis is untouched then), otherwise 0.
const char* AnalyzeTrack(const char* name, GainAnalysisState* analysis, bool pipelined, float* gain,
                         float* peak, int* open_error);

#endif  // TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_
