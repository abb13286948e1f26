#include "replaygain/r128_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>

#include "common/fatal_error.h"
#include "replaygain/album_analysis.h"

namespace {

constexpr char kMemoryError[] = "memory allocation error";

// A chunk of 8192 frames is large enough that handing it over costs next to
// nothing beside its true peak, and small enough that a few per lane stay
// well under a megabyte. The lead-in covers the oversampling filter's
// history at every factor libebur128 uses (it needs 13 input samples at 4x,
// 25 at 2x).
constexpr size_t kChunkFrames = 8192;
constexpr size_t kLeadInFrames = 64;

// Relative costs on one thread, measured on 44.1 kHz stereo: decoding and
// the loudness measurement together against the true peak. Only the plan
// depends on it, never the values.
constexpr double kTruePeakCost = 2.0;

// What the files being measured at once may hold in libebur128's buffers:
// per file, 3 s of audio in doubles for the loudness range, and 0.4 s of
// audio in doubles, floats and 4x oversampled floats for each true peak;
// and the lanes' chunks, which hold frames rather than seconds and are
// counted as for files at 44.1 kHz.
constexpr double kBufferBudget = 16e6;
constexpr double kLoudnessBytes = 3.0 * 8;
constexpr double kTruePeakBytes = 0.4 * (8 + 4 + 4 * 4);

double BufferBytes(unsigned lanes, double samples_per_second) {
  if (lanes == 0) return samples_per_second * (kLoudnessBytes + kTruePeakBytes);
  const double chunks = 2.0 * lanes * (kChunkFrames + kLeadInFrames) * sizeof(int);
  return samples_per_second * (kLoudnessBytes + lanes * kTruePeakBytes) +
         chunks * samples_per_second / 44100;
}

constexpr int kLoudnessMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;

// The largest true or sample peak of every channel of state, updated from
// its last call of ebur128_add_frames_int only (with last) or from the whole
// measurement. libebur128 oversamples through a low-pass filter, which can
// round a peak down: a sample itself is never missed.
void NotePeaks(ebur128_state* state, unsigned channels, bool last, std::vector<double>* peaks) {
  for (unsigned c = 0; c < channels; ++c) {
    double true_peak = 0.0, sample_peak = 0.0;
    if (last) {
      ebur128_prev_true_peak(state, c, &true_peak);
      ebur128_prev_sample_peak(state, c, &sample_peak);
    } else {
      ebur128_true_peak(state, c, &true_peak);
      ebur128_sample_peak(state, c, &sample_peak);
    }
    (*peaks)[c] = std::max({(*peaks)[c], true_peak, sample_peak});
  }
}

// A true-peak lane: takes its chunks in turn, primes the filter with each
// chunk's lead-in, then measures the chunk itself.
void RunLane(HandoffQueue<SampleChunk>* queue, unsigned lane, ebur128_state* state,
             unsigned channels, std::vector<double>* peaks) {
  while (SampleChunk* chunk = queue->Next(lane)) {
    const int* samples = chunk->samples.data();
    if ((chunk->lead_in > 0 &&
         ebur128_add_frames_int(state, samples, chunk->lead_in) != EBUR128_SUCCESS) ||
        ebur128_add_frames_int(state, samples + chunk->lead_in * channels, chunk->frames) !=
            EBUR128_SUCCESS) {
      queue->Fail();
      return;
    }
    NotePeaks(state, channels, true, peaks);
    queue->Release(lane);
  }
}

}  // namespace

int R128Channel(unsigned channels, unsigned index) {
  // FLAC's orders, by channel count; the 5.1 "back" pair stands at about
  // 110 degrees (surround), the 7.1 side pair at 90 and its back pair behind.
  static const int kMaps[8][8] = {
      {EBUR128_CENTER},
      {EBUR128_LEFT, EBUR128_RIGHT},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
       EBUR128_RIGHT_SURROUND},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_Mp180, EBUR128_Mp090,
       EBUR128_Mm090},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_Mp135, EBUR128_Mm135,
       EBUR128_Mp090, EBUR128_Mm090},
  };
  if (channels < 1 || channels > 8 || index >= channels) return EBUR128_UNUSED;
  return kMaps[channels - 1][index];
}

bool IsR128SampleRate(unsigned sample_rate) {
  return sample_rate >= 16 && sample_rate <= 2822400;
}

R128Plan PlanR128Analysis(size_t files, unsigned threads, double samples_per_second) {
  threads = std::max(1u, threads);
  const size_t count = std::max<size_t>(1, files);
  auto rounds = [&](unsigned workers) {
    return static_cast<double>((count + workers - 1) / workers);
  };
  // Files at once: within the threads and the buffers, one at least.
  auto workers_for = [&](unsigned lanes) {
    const double fit = std::floor(kBufferBudget / BufferBytes(lanes, samples_per_second));
    const size_t most = std::min<size_t>(count, threads / (lanes + 1));
    return static_cast<unsigned>(std::max(1.0, std::min(static_cast<double>(most), fit)));
  };
  R128Plan best;
  best.workers = workers_for(0);
  double best_time = rounds(best.workers) * (1.0 + kTruePeakCost);
  for (unsigned lanes = 1; lanes < threads && lanes <= 8; ++lanes) {
    const unsigned workers = workers_for(lanes);
    const double time = rounds(workers) * std::max(1.0, kTruePeakCost / lanes);
    if (time < best_time) {
      best = {workers, lanes};
      best_time = time;
    }
  }
  return best;
}

R128Track::~R128Track() {
  StopLanes();
}

void R128Track::StopLanes() {
  if (queue_ != nullptr && !threads_.empty()) {
    queue_->Fail();  // a track given up halfway: the lanes stop at once
    for (std::thread& thread : threads_) thread.join();
  }
  threads_.clear();
}

bool R128Track::Begin(const FLAC__StreamMetadata_StreamInfo& info) {
  if (loudness_ != nullptr || info.channels < 1 || info.channels > 8 || info.bits_per_sample < 4 ||
      info.bits_per_sample > 32 || !IsR128SampleRate(info.sample_rate)) {
    return false;
  }
  channels_ = info.channels;
  shift_ = 32 - info.bits_per_sample;
  try {
    if (lanes_ > 0 && !StartLanes(info.sample_rate)) {
      // No threads to spare after all: this one measures everything.
      StopLanes();
      lane_states_.clear();
      queue_.reset();
      lanes_ = 0;
    }
    // Without lanes one state measures everything: libebur128 then reads
    // each sample once for both.
    const int mode = kLoudnessMode | (lanes_ == 0 ? EBUR128_MODE_TRUE_PEAK : 0);
    loudness_.reset(ebur128_init(channels_, info.sample_rate, mode));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!loudness_) return false;
  for (unsigned c = 0; c < channels_; ++c) {
    ebur128_set_channel(loudness_.get(), c, R128Channel(channels_, c));
  }
  return true;
}

bool R128Track::StartLanes(unsigned long sample_rate) {
  for (unsigned lane = 0; lane < lanes_; ++lane) {
    // Peaks only: with every channel unused libebur128 skips its loudness
    // filter.
    EbuStatePtr state(ebur128_init(channels_, sample_rate, EBUR128_MODE_TRUE_PEAK));
    if (!state) throw std::bad_alloc();
    for (unsigned c = 0; c < channels_; ++c) ebur128_set_channel(state.get(), c, EBUR128_UNUSED);
    lane_states_.push_back(std::move(state));
  }
  lane_peaks_.assign(lanes_, std::vector<double>(channels_, 0.0));
  queue_ = std::make_unique<HandoffQueue<SampleChunk>>(2 * lanes_, lanes_);
  tail_.reserve(kLeadInFrames * channels_);
  try {
    for (unsigned lane = 0; lane < lanes_; ++lane) {
      threads_.emplace_back(RunLane, queue_.get(), lane, lane_states_[lane].get(), channels_,
                            &lane_peaks_[lane]);
    }
  } catch (const std::system_error&) {
    return false;
  }
  chunk_ = queue_->Acquire();
  chunk_->lead_in = 0;
  chunk_->frames = 0;
  return true;
}

bool R128Track::Feed(const int* interleaved, size_t frames) {
  return ebur128_add_frames_int(loudness_.get(), interleaved, frames) == EBUR128_SUCCESS;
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
    if (queue_ == nullptr) {
      scratch_.resize(static_cast<size_t>(blocksize) * channels_);
      interleave(scratch_.data(), 0, blocksize);
      if (!Feed(scratch_.data(), blocksize)) failed_ = true;
      return !failed_;
    }
    for (unsigned done = 0; done < blocksize;) {
      const size_t n = std::min<size_t>(blocksize - done, kChunkFrames - chunk_->frames);
      chunk_->samples.resize((chunk_->lead_in + kChunkFrames) * channels_);
      int* out = chunk_->samples.data() + (chunk_->lead_in + chunk_->frames) * channels_;
      interleave(out, done, n);
      if (!Feed(out, n)) {
        failed_ = true;
        break;
      }
      chunk_->frames += n;
      done += static_cast<unsigned>(n);
      if (chunk_->frames == kChunkFrames && !PublishChunk()) {
        failed_ = true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool R128Track::PublishChunk() {
  const size_t total = chunk_->lead_in + chunk_->frames;
  const size_t keep = std::min(kLeadInFrames, total);
  const int* end = chunk_->samples.data() + total * channels_;
  tail_.assign(end - keep * channels_, end);
  queue_->Publish();
  chunk_ = queue_->Acquire();
  if (chunk_ == nullptr) return false;
  chunk_->samples.resize((keep + kChunkFrames) * channels_);
  std::copy(tail_.begin(), tail_.end(), chunk_->samples.begin());
  chunk_->lead_in = keep;
  chunk_->frames = 0;
  return true;
}

bool R128Track::Finish(R128Values* values) {
  if (failed_ || loudness_ == nullptr) return false;
  std::vector<double> peaks(channels_, 0.0);
  if (queue_ != nullptr) {
    if (chunk_->frames > 0) queue_->Publish();
    queue_->Finish();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    if (queue_->failed()) return false;
    for (const std::vector<double>& lane : lane_peaks_) {
      for (unsigned c = 0; c < channels_; ++c) peaks[c] = std::max(peaks[c], lane[c]);
    }
  } else {
    NotePeaks(loudness_.get(), channels_, false, &peaks);
  }
  values->peak = *std::max_element(peaks.begin(), peaks.end());
  if (ebur128_loudness_global(loudness_.get(), &values->loudness) != EBUR128_SUCCESS ||
      ebur128_loudness_range(loudness_.get(), &values->range) != EBUR128_SUCCESS) {
    return false;
  }
  if (!IsMeasured(*values)) values->range = 0.0;
  return true;
}

EbuStatePtr R128Track::TakeHistory() {
  lane_states_.clear();
  queue_.reset();
  scratch_ = {};
  // The gating histograms stay; the audio buffers shrink to those of one
  // channel at the lowest rate.
  if (loudness_ != nullptr) {
    const int status = ebur128_change_parameters(loudness_.get(), 1, 16);
    if (status != EBUR128_SUCCESS && status != EBUR128_ERROR_NO_CHANGE) loudness_.reset();
  }
  return std::move(loudness_);
}

bool AlbumValues(const std::vector<EbuStatePtr>& histories, const std::vector<R128Values>& tracks,
                 R128Values* album) {
  std::vector<ebur128_state*> states;
  for (const EbuStatePtr& history : histories) states.push_back(history.get());
  *album = R128Values();
  for (const R128Values& track : tracks) album->peak = std::max(album->peak, track.peak);
  if (ebur128_loudness_global_multiple(states.data(), states.size(), &album->loudness) !=
          EBUR128_SUCCESS ||
      ebur128_loudness_range_multiple(states.data(), states.size(), &album->range) !=
          EBUR128_SUCCESS) {
    return false;
  }
  if (!IsMeasured(*album)) album->range = 0.0;
  return true;
}

bool AnalyzeR128Album(const std::vector<std::string>& names, unsigned threads,
                      double samples_per_second, R128Album* album) {
  const R128Plan plan = PlanR128Analysis(names.size(), threads, samples_per_second);
  std::vector<EbuStatePtr> histories;
  std::vector<R128Values> tracks;
  try {
    histories.resize(names.size());
    tracks.resize(names.size());
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for title gains/peaks");
  }
  const FileJob job = [&](size_t i, unsigned, int* open_error) -> const char* {
    R128Track track(plan.lanes);
    if (const char* failure = DecodeTrack(names[i].c_str(), &track, open_error)) return failure;
    if (!track.Finish(&tracks[i])) return kMemoryError;
    histories[i] = track.TakeHistory();
    return histories[i] != nullptr ? nullptr : kMemoryError;
  };
  if (!RunFileJobs(names, plan.workers, job)) return false;
  if (!AlbumValues(histories, tracks, &album->album)) {
    fflush(stdout);
    fputs("internal error\n", stderr);
    return false;
  }
  album->tracks = std::move(tracks);
  return true;
}
