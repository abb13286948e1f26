// ReplayGain 2.0 loudness: integrated loudness, loudness range and true peak
// per ITU-R BS.1770 and EBU R 128, for tracks and for the album they make up
// together. libebur128 measures the loudness and the range; the true peak is
// libebur128's too, computed faster by TruePeakMeter.
#ifndef TAGSMITH_REPLAYGAIN_R128_ANALYSIS_H_
#define TAGSMITH_REPLAYGAIN_R128_ANALYSIS_H_

#include <FLAC/format.h>
#include <ebur128.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "replaygain/frame_queue.h"
#include "replaygain/r128_values.h"
#include "replaygain/track_decoder.h"
#include "replaygain/true_peak.h"

struct EbuStateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using EbuStatePtr = std::unique_ptr<ebur128_state, EbuStateDeleter>;

// The libebur128 channel of channel `index` of a FLAC stream with `channels`
// channels (1 to 8), in FLAC's channel order: the LFE channel is not
// measured, side and surround channels weigh +1.5 dB, back channels behind
// the listener 0 dB. Mono counts as one front channel.
int R128Channel(unsigned channels, unsigned index);

// The sample rates libebur128 measures.
bool IsR128SampleRate(unsigned sample_rate);

// How an album is spread over threads: `workers` files at a time, each
// decoded by one thread, with `helpers` more beside it: 0, that thread
// measures everything; 1, a second measures the loudness; 2, a third
// measures the true peak too. The fastest plan within threads whose buffers
// for files of at most samples_per_second (rate times channels) stay within
// a few megabytes.
struct R128Plan {
  unsigned workers = 1;
  unsigned helpers = 0;
};
R128Plan PlanR128Analysis(size_t files, unsigned threads, double samples_per_second);

// Interleaved audio on its way to the helper threads, at full 32-bit scale.
struct SampleChunk {
  std::vector<int> samples;
  size_t frames = 0;
};

// Measures one track, fed frame by frame. The values are the same, to the
// bit, whatever the number of helper threads.
class R128Track : public DecodeSink {
 public:
  // REQUIRES: helpers <= 2.
  explicit R128Track(unsigned helpers) : helpers_(helpers) {}
  ~R128Track() override;
  R128Track(const R128Track&) = delete;
  R128Track& operator=(const R128Track&) = delete;

  // Accepts 1 to 8 channels of 4 to 32 bits at any rate IsR128SampleRate()
  // allows; starts the helper threads (or measures on this one when the
  // system has no thread to give).
  bool Begin(const FLAC__StreamMetadata_StreamInfo& info) override;
  bool Frame(const FLAC__int32* const buffer[], unsigned blocksize) override;

  // After the last frame: the track's values. Keeps the loudness history for
  // AlbumValues(); false when libebur128 ran out of memory.
  bool Finish(R128Values* values);
  // After Finish(): the track's loudness history for the album, with the
  // audio buffers given back; null when that fails. The track is spent.
  EbuStatePtr TakeHistory();

 private:
  // Starts the helper threads; false when one cannot be started. Throws
  // std::bad_alloc.
  bool StartHelpers();
  void StopHelpers();

  unsigned helpers_;
  unsigned channels_ = 0;
  unsigned shift_ = 0;  // to full 32-bit scale, which libebur128 divides by 2^31
  bool failed_ = false;
  EbuStatePtr loudness_;
  std::unique_ptr<TruePeakMeter> peak_;
  std::vector<int> scratch_;  // one frame, interleaved, without helpers
  // With helpers: the chunks on their way, the one being filled.
  std::unique_ptr<HandoffQueue<SampleChunk>> queue_;
  std::vector<std::thread> threads_;
  SampleChunk* chunk_ = nullptr;
};

// The album's values from the histories of all its tracks (which may differ
// in rate and channels) and the tracks' peaks. False when libebur128 cannot
// compute them.
bool AlbumValues(const std::vector<EbuStatePtr>& histories, const std::vector<R128Values>& tracks,
                 R128Values* album);

// Decodes and measures every file with up to threads threads, as one album,
// waiting for file descriptors as RunFileJobs() does. Returns false after
// printing "<file>: ERROR: during analysis (<reason>)" for the first file, in
// the files' order, that could not be analysed (RunFileJobs() says how), or
// "internal error" when the album cannot be computed. Prints nothing else and
// changes no file.
// samples_per_second is the most of any file (rate times channels), for the
// plan.
bool AnalyzeR128Album(const std::vector<std::string>& names, unsigned threads,
                      double samples_per_second, R128Album* album);

#endif  // TAGSMITH_REPLAYGAIN_R128_ANALYSIS_H_
