// ReplayGain 2.0 loudness: integrated loudness, loudness range and true peak
// per ITU-R BS.1770 and EBU R 128, for tracks and for the album they make up
// together. The audio is K-weighted and cut into blocks (LoudnessBlocks); the
// gating is exact, over each track's blocks and over all blocks of the album
// (loudness_gate.h); the true peak comes from an oversampling interpolator
// (TruePeakMeter).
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

#include "common/file_jobs.h"
#include "common/handoff_queue.h"
#include "replaygain/album_analysis.h"
#include "replaygain/loudness_blocks.h"
#include "replaygain/loudness_gate.h"
#include "replaygain/r128_values.h"
#include "replaygain/track_decoder.h"
#include "replaygain/true_peak.h"

// The lowest sample rate measured. The K-weighting's high shelf sits at
// 1681.97 Hz; at twice that rate or less its filter cannot be designed
// (the bilinear transform would put its poles on or outside the unit circle,
// and what it then measures is no loudness).
constexpr unsigned kLowestR128SampleRate = 3364;

// The sample rates measured: from kLowestR128SampleRate to 2822400 Hz (64
// times 44.1 kHz, the rate of DSD audio).
bool IsR128SampleRate(unsigned sample_rate);

// The blocks of all tracks of an album, kept so that the album is gated
// exactly over all of them: 88 bytes per second of audio (ten 400 ms blocks
// and one 3 s block, 8 bytes each). Tracks may be added from any thread and
// in any order; the values depend only on the tracks' indexes.
class R128AlbumLoudness {
 public:
  // Takes the track's blocks, as track `index` of the album. Throws
  // std::bad_alloc.
  void AddTrack(size_t index, LoudnessBlocks* track);
  // The album's loudness and range, and the largest of the tracks' peaks.
  // Throws std::bad_alloc.
  R128Values Values(const std::vector<R128Values>& tracks) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<double>> blocks_;  // by track
  std::vector<std::vector<double>> short_terms_;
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
  // After Finish(): hands the track's blocks to the album as its track
  // `index` and gives back the rest of the track's memory; false when memory
  // runs out. The track is spent.
  bool AddToAlbum(R128AlbumLoudness* album, size_t index);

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
// where). Prints nothing else and changes no file. Holds the blocks of every
// file (R128AlbumLoudness) and the working memory of the files being
// measured.
// samples_per_second is the most of any file (rate times channels), for the
// plan.
bool AnalyzeR128Album(const std::vector<TrackFile*>& files, unsigned threads,
                      double samples_per_second, R128Album* album,
                      FileJobReport* failure_report = nullptr);
// The same for files by their names, each opened for its decode alone.
bool AnalyzeR128Album(const std::vector<std::string>& names, unsigned threads,
                      double samples_per_second, R128Album* album,
                      FileJobReport* failure_report = nullptr);

#endif  // TAGSMITH_REPLAYGAIN_R128_ANALYSIS_H_
