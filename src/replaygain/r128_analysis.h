// ReplayGain 2.0 loudness: integrated loudness, loudness range and true peak
// per ITU-R BS.1770 and EBU R 128, for tracks and for the album they make up
// together. The audio is K-weighted and cut into blocks as libebur128 does it
// (LoudnessBlocks); the gating is exact, over each track's blocks
// (loudness_gate.h). The true peak is libebur128's, computed faster by
// TruePeakMeter.
#ifndef TAGSMITH_REPLAYGAIN_R128_ANALYSIS_H_
#define TAGSMITH_REPLAYGAIN_R128_ANALYSIS_H_

#include <FLAC/format.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replaygain/frame_queue.h"
#include "replaygain/loudness_blocks.h"
#include "replaygain/loudness_gate.h"
#include "replaygain/r128_values.h"
#include "replaygain/track_decoder.h"
#include "replaygain/true_peak.h"

// The lowest sample rate measured. The K-weighting's high shelf sits at
// 1681.97 Hz; at twice that rate or less its filter cannot be designed
// (libebur128's bilinear transform gives it poles outside the unit circle,
// and what it then measures is no loudness).
constexpr unsigned kLowestR128SampleRate = 3364;

// The sample rates measured: from kLowestR128SampleRate to the highest that
// libebur128 takes.
bool IsR128SampleRate(unsigned sample_rate);

// The blocks of all tracks of an album, in histograms (EnergyHistogram):
// about a megabyte, however many tracks. Tracks may be added from any thread
// and in any order; the values do not depend on it.
class R128AlbumLoudness {
 public:
  // Throws std::bad_alloc.
  void AddTrack(const LoudnessBlocks& track);
  // The album's loudness and range, and the largest of the tracks' peaks.
  R128Values Values(const std::vector<R128Values>& tracks) const;

 private:
  mutable std::mutex mutex_;
  EnergyHistogram blocks_;
  EnergyHistogram short_terms_;
};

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

  // After the last frame: the track's values, gated exactly; false when
  // memory ran out.
  bool Finish(R128Values* values);
  // After Finish(): adds the track's blocks to the album and gives back the
  // track's memory; false when memory runs out. The track is spent.
  bool AddToAlbum(R128AlbumLoudness* album);

 private:
  // Starts the helper threads; false when one cannot be started. Throws
  // std::bad_alloc.
  bool StartHelpers();
  void StopHelpers();

  unsigned helpers_;
  unsigned channels_ = 0;
  unsigned shift_ = 0;  // to full 32-bit scale
  bool failed_ = false;
  bool begun_ = false;
  LoudnessBlocks loudness_;
  std::unique_ptr<TruePeakMeter> peak_;
  // With helpers: the chunks on their way, the one being filled.
  std::unique_ptr<HandoffQueue<SampleChunk>> queue_;
  std::vector<std::thread> threads_;
  SampleChunk* chunk_ = nullptr;
};

// Decodes and measures every file with up to threads threads, as one album,
// waiting for file descriptors as RunFileJobs() does. Returns false after
// printing "<file>: ERROR: during analysis (<reason>)" for the first file, in
// the files' order, that could not be analysed (RunFileJobs() says how and
// where).
// Prints nothing else and changes no file. Holds the blocks of the files
// being measured and the album's histograms, never those of all files.
// samples_per_second is the most of any file (rate times channels), for the
// plan.
bool AnalyzeR128Album(const std::vector<std::string>& names, unsigned threads,
                      double samples_per_second, R128Album* album,
                      std::string* failure_report = nullptr);

#endif  // TAGSMITH_REPLAYGAIN_R128_ANALYSIS_H_
