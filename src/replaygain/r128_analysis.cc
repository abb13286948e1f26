#include "replaygain/r128_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>

#include "common/fatal_error.h"
#include "common/file_jobs.h"
#include "common/stop_signals.h"
#include "replaygain/album_analysis.h"
#include "replaygain/album_file.h"

namespace {

constexpr char kMemoryError[] = "memory allocation error";

// A chunk of 8192 frames is large enough that handing it over costs next to
// nothing beside measuring it, and small enough that the few on their way
// stay well under a megabyte.
constexpr size_t kChunkFrames = 8192;
constexpr size_t kChunkSlots = 4;

// Relative costs on one thread, measured on 44.1 kHz stereo: decoding, the
// true peak, and the loudness measurement. Only the plan depends on them,
// never the values.
constexpr double kDecodeCost = 0.55;
constexpr double kPeakCost = 0.40;
constexpr double kLoudnessCost = 0.20;

double FileCost(unsigned helpers) {
  switch (helpers) {
    case 0:
      return kDecodeCost + kPeakCost + kLoudnessCost;
    case 1:
      return std::max(kDecodeCost + kPeakCost, kLoudnessCost);
    default:
      return std::max({kDecodeCost, kPeakCost, kLoudnessCost});
  }
}

// What the files being measured at once may hold: per file, the decoder's
// and the meters' working memory, which does not grow with the file's
// length, and with helpers the chunks on their way, which hold frames
// rather than seconds and are counted as for files at 44.1 kHz.
constexpr double kBufferBudget = 16e6;
constexpr double kFileBytes = 0.25e6;

double BufferBytes(unsigned helpers, double samples_per_second) {
  double bytes = kFileBytes;
  if (helpers > 0) bytes += kChunkSlots * kChunkFrames * sizeof(int) * samples_per_second / 44100;
  return bytes;
}

// The loudness helper: measures the chunks in the order they come.
void MeasureLoudness(HandoffQueue<SampleChunk>* queue, unsigned consumer,
                     LoudnessBlocks* loudness) {
  try {
    while (const SampleChunk* chunk = queue->Next(consumer)) {
      loudness->Add(chunk->samples.data(), chunk->frames);
      queue->Release(consumer);
    }
  } catch (const std::bad_alloc&) {
    queue->Fail();
  }
}

// The true-peak helper.
void MeasurePeak(HandoffQueue<SampleChunk>* queue, unsigned consumer, TruePeakMeter* meter) {
  try {
    while (const SampleChunk* chunk = queue->Next(consumer)) {
      meter->AddInterleaved(chunk->samples.data(), chunk->frames);
      queue->Release(consumer);
    }
  } catch (const std::bad_alloc&) {
    queue->Fail();
  }
}

}  // namespace

bool IsR128SampleRate(unsigned sample_rate) {
  return sample_rate >= kLowestR128SampleRate && sample_rate <= 2822400;
}

void R128AlbumLoudness::AddTrack(size_t index, LoudnessBlocks* track) {
  std::vector<double> blocks = track->TakeBlocks();
  std::vector<double> short_terms = track->TakeShortTerms();
  const std::lock_guard<std::mutex> lock(mutex_);
  if (index >= blocks_.size()) {
    blocks_.resize(index + 1);
    short_terms_.resize(index + 1);
  }
  blocks_[index] = std::move(blocks);
  short_terms_[index] = std::move(short_terms);
}

R128Values R128AlbumLoudness::Values(const std::vector<R128Values>& tracks) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  R128Values album;
  for (const R128Values& track : tracks) album.peak = std::max(album.peak, track.peak);
  album.loudness = GatedLoudness(blocks_);
  if (IsMeasured(album)) album.range = LoudnessRange(short_terms_);
  return album;
}

R128Plan PlanR128Analysis(size_t files, unsigned threads, double samples_per_second) {
  threads = std::max(1u, threads);
  const size_t count = std::max<size_t>(1, files);
  R128Plan best;
  double best_time = HUGE_VAL;
  for (unsigned helpers = 0; helpers <= 2 && helpers < threads; ++helpers) {
    // Files at once: within the threads and the buffers, one at least; the
    // fewest that take as few rounds.
    const double fit = std::floor(kBufferBudget / BufferBytes(helpers, samples_per_second));
    const size_t most = std::min<size_t>(count, threads / (helpers + 1));
    const auto workers =
        static_cast<size_t>(std::max(1.0, std::min(static_cast<double>(most), fit)));
    const size_t rounds = (count + workers - 1) / workers;
    const double time = static_cast<double>(rounds) * FileCost(helpers);
    if (time < best_time) {
      best = {static_cast<unsigned>((count + rounds - 1) / rounds), helpers};
      best_time = time;
    }
  }
  return best;
}

R128Track::~R128Track() {
  StopHelpers();
}

void R128Track::StopHelpers() {
  if (!threads_.empty()) {
    queue_->Fail();  // a track given up halfway: the helpers stop at once
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
}

bool R128Track::Begin(const FLAC__StreamMetadata_StreamInfo& info) {
  if (begun_ || info.channels < 1 || info.channels > 8 || info.bits_per_sample < 4 ||
      info.bits_per_sample > 32 || !IsR128SampleRate(info.sample_rate)) {
    return false;
  }
  channels_ = info.channels;
  shift_ = 32 - info.bits_per_sample;
  try {
    peak_ = std::make_unique<TruePeakMeter>(channels_, info.sample_rate, info.bits_per_sample);
    if (!loudness_.Begin(channels_, info.sample_rate)) return false;
    begun_ = true;
    // No thread to spare after all: this one measures everything.
    if (helpers_ > 0 && !StartHelpers()) {
      StopHelpers();
      queue_.reset();
      helpers_ = 0;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool R128Track::StartHelpers() {
  queue_ = std::make_unique<HandoffQueue<SampleChunk>>(kChunkSlots, helpers_);
  try {
    threads_.push_back(StartWorkerThread(MeasureLoudness, queue_.get(), 0, &loudness_));
    if (helpers_ > 1) {
      threads_.push_back(StartWorkerThread(MeasurePeak, queue_.get(), 1, peak_.get()));
    }
  } catch (const std::system_error&) {
    return false;
  }
  chunk_ = queue_->Acquire();
  chunk_->frames = 0;
  return true;
}

bool R128Track::Frame(const FLAC__int32* const buffer[], unsigned blocksize) {
  if (failed_) return false;
  // Shifting in unsigned arithmetic scales every depth to full 32-bit scale
  // exactly, the most negative sample included.
  auto interleave = [&](int* out, unsigned from, size_t n) {
    for (unsigned c = 0; c < channels_; ++c) {
      const FLAC__int32* in = buffer[c] + from;
      for (size_t i = 0; i < n; ++i) {
        out[i * channels_ + c] = static_cast<int>(static_cast<uint32_t>(in[i]) << shift_);
      }
    }
  };
  try {
    if (helpers_ < 2) peak_->Add(buffer, blocksize);
    if (helpers_ == 0) {
      loudness_.Add(buffer, shift_, blocksize);
      return true;
    }
    for (unsigned done = 0; done < blocksize;) {
      const size_t n = std::min<size_t>(blocksize - done, kChunkFrames - chunk_->frames);
      chunk_->samples.resize(kChunkFrames * channels_);
      interleave(chunk_->samples.data() + chunk_->frames * channels_, done, n);
      chunk_->frames += n;
      done += static_cast<unsigned>(n);
      if (chunk_->frames == kChunkFrames) {
        queue_->Publish();
        chunk_ = queue_->Acquire();
        if (chunk_ == nullptr) {
          failed_ = true;
          break;
        }
        chunk_->frames = 0;
      }
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool R128Track::Finish(R128Values* values) {
  if (failed_ || !begun_) return false;
  if (!threads_.empty()) {
    if (chunk_->frames > 0) queue_->Publish();
    queue_->Finish();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    if (queue_->failed()) return false;
  }
  *values = R128Values();
  values->peak = peak_->Peak();
  values->loudness = GatedLoudness(loudness_.blocks());
  if (IsMeasured(*values)) {
    values->range = LoudnessRange(loudness_.short_terms());
  } else if (!loudness_.any_block()) {
    values->unmeasured = R128Unmeasured::kTooShort;
  } else {
    values->unmeasured =
        loudness_.loudest() > 0 ? R128Unmeasured::kBelowGate : R128Unmeasured::kSilence;
  }
  return true;
}

bool R128Track::AddToAlbum(R128AlbumLoudness* album, size_t index) {
  StopHelpers();
  queue_.reset();
  peak_.reset();
  if (failed_ || !begun_) return false;
  try {
    album->AddTrack(index, &loudness_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool AnalyzeR128Album(const std::vector<std::string>& names, unsigned threads,
                      double samples_per_second, R128Album* album, FileJobReport* failure_report) {
  std::vector<std::unique_ptr<AlbumFile>> files;
  std::vector<TrackFile*> pointers;
  for (const std::string& name : names) {
    files.push_back(std::make_unique<AlbumFile>(name));
    pointers.push_back(files.back().get());
  }
  return AnalyzeR128Album(pointers, threads, samples_per_second, album, failure_report);
}

bool AnalyzeR128Album(const std::vector<TrackFile*>& files, unsigned threads,
                      double samples_per_second, R128Album* album, FileJobReport* failure_report) {
  const std::vector<std::string> names = NamesOf(files);
  const R128Plan plan = PlanR128Analysis(names.size(), threads, samples_per_second);
  std::vector<R128Values> tracks;
  R128AlbumLoudness loudness;
  try {
    tracks.resize(names.size());
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for title gains/peaks");
  }
  const FileJob job = [&](size_t i, unsigned, int* open_error) -> const char* {
    R128Track track(plan.helpers);
    if (const char* failure = DecodeTrack(*files[i], &track, open_error)) return failure;
    if (!track.Finish(&tracks[i])) return kMemoryError;
    return track.AddToAlbum(&loudness, i) ? nullptr : kMemoryError;
  };
  if (!RunFileJobs(names, plan.workers, job, failure_report)) return false;
  try {
    album->album = loudness.Values(tracks);
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for title gains/peaks");
  }
  album->tracks = std::move(tracks);
  return true;
}
