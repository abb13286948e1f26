// ReplayGain 2.0 loudness: integrated loudness, loudness range and true peak
// per ITU-R BS.1770 and EBU R 128, measured with libebur128, for tracks and
// for the album they make up together.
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
#include "replaygain/track_decoder.h"

struct EbuStateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using EbuStatePtr = std::unique_ptr<ebur128_state, EbuStateDeleter>;

struct R128Values {
  double loudness = -HUGE_VAL;  // integrated, LUFS; -HUGE_VAL when it cannot be measured
  double range = 0.0;           // loudness range, LU
  double peak = 0.0;            // true peak, linear: 1.0 is full scale
};

// False for silence and for audio too short to hold one 400 ms block: no
// gain can be derived from such a measurement.
inline bool IsMeasured(const R128Values& values) {
  return std::isfinite(values.loudness);
}

struct R128Album {
  std::vector<R128Values> tracks;  // one per file, in the files' order
  R128Values album;
};

// The libebur128 channel of channel `index` of a FLAC stream with `channels`
// channels (1 to 8), in FLAC's channel order: the LFE channel is not
// measured, side and surround channels weigh +1.5 dB, back channels behind
// the listener 0 dB. Mono counts as one front channel.
int R128Channel(unsigned channels, unsigned index);

// The sample rates libebur128 measures.
bool IsR128SampleRate(unsigned sample_rate);

// How an album is spread over threads: `workers` files at a time, each
// measured by its decoding thread plus `lanes` threads that compute the true
// peak of alternate stretches of the file (0: the decoding thread does all).
// The fastest plan within threads whose buffers for files of at most
// samples_per_second (rate times channels) stay within a few megabytes.
struct R128Plan {
  unsigned workers = 1;
  unsigned lanes = 0;
};
R128Plan PlanR128Analysis(size_t files, unsigned threads, double samples_per_second);

// The stretch of audio a true-peak lane takes at a time, and the samples of
// the stretch before it that come first, so that libebur128's oversampling
// filter starts from the same history as in one pass through the file.
struct SampleChunk {
  std::vector<int> samples;  // interleaved, at full 32-bit scale: lead-in, then the stretch
  size_t lead_in = 0;        // frames
  size_t frames = 0;         // frames after the lead-in
};

// Measures one track, fed frame by frame. The values are the same, to the
// bit, whatever the number of lanes.
class R128Track : public DecodeSink {
 public:
  explicit R128Track(unsigned lanes) : lanes_(lanes) {}
  ~R128Track() override;
  R128Track(const R128Track&) = delete;
  R128Track& operator=(const R128Track&) = delete;

  // Accepts 1 to 8 channels of 4 to 32 bits at any rate IsR128SampleRate()
  // allows; starts the lanes' threads (fewer, or none, when the system has
  // none to give).
  bool Begin(const FLAC__StreamMetadata_StreamInfo& info) override;
  bool Frame(const FLAC__int32* const buffer[], unsigned blocksize) override;

  // After the last frame: the track's values. Keeps the loudness history for
  // AlbumValues(); false when libebur128 ran out of memory.
  bool Finish(R128Values* values);
  // After Finish(): the track's loudness history for the album, with the
  // audio buffers given back; null when that fails. The track is spent.
  EbuStatePtr TakeHistory();

 private:
  // Sets up the lanes' states, queue and threads; false when a thread
  // cannot be started. Throws std::bad_alloc.
  bool StartLanes(unsigned long sample_rate);
  bool Feed(const int* interleaved, size_t frames);
  bool PublishChunk();
  void StopLanes();

  unsigned lanes_;
  unsigned channels_ = 0;
  unsigned shift_ = 0;  // to full 32-bit scale, which libebur128 divides by 2^31
  bool failed_ = false;
  EbuStatePtr loudness_;
  std::vector<int> scratch_;  // one frame, interleaved, without lanes
  // The true-peak lanes: their states, each lane's per-channel peaks, the
  // chunk being filled and the end of the chunk before it.
  std::vector<EbuStatePtr> lane_states_;
  std::vector<std::vector<double>> lane_peaks_;
  std::unique_ptr<HandoffQueue<SampleChunk>> queue_;
  std::vector<std::thread> threads_;
  SampleChunk* chunk_ = nullptr;
  std::vector<int> tail_;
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
