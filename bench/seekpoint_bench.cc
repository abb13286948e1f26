// Cost of --add-seekpoint=10s on a 30-minute 44.1 kHz stereo file, against the
// floor: a bare libFLAC decode of the same file with MD5 checking off. Both run
// in turn several times in one process; the best time of each is compared.
// Target: the operation costs at most 1.1 times the bare decode, and its memory
// does not grow with the file.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "blocks/seekpoints.h"
#include "common/flac_ptr.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;
constexpr uint64_t kTotalSamples = uint64_t{30} * 60 * kRate;
constexpr int kRounds = 5;
constexpr double kTarget = 1.10;

// Encodes the file chunk by chunk, the way an encoder would write an album
// track: level 5, 4096-sample frames, two tones and a little noise.
bool MakeLongFile(const std::string& path) {
  EncoderPtr encoder(FLAC__stream_encoder_new());
  FLAC__StreamEncoder* e = encoder.get();
  FLAC__stream_encoder_set_channels(e, kChannels);
  FLAC__stream_encoder_set_bits_per_sample(e, 16);
  FLAC__stream_encoder_set_sample_rate(e, kRate);
  FLAC__stream_encoder_set_compression_level(e, 5);
  FLAC__stream_encoder_set_total_samples_estimate(e, kTotalSamples);
  if (FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return false;
  }
  constexpr unsigned kChunk = 65536;
  std::vector<FLAC__int32> samples(kChunk * kChannels);
  uint32_t noise = 1;
  for (uint64_t done = 0; done < kTotalSamples; done += kChunk) {
    const auto n = static_cast<unsigned>(std::min<uint64_t>(kChunk, kTotalSamples - done));
    for (unsigned i = 0; i < n; ++i) {
      const double t = static_cast<double>(done + i) / kRate;
      for (unsigned c = 0; c < kChannels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double tone = 0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                            0.2 * std::sin(2 * M_PI * 1375.0 * t);
        samples[i * kChannels + c] =
            static_cast<FLAC__int32>(tone * 32767.0) + static_cast<int32_t>(noise >> 26) - 32;
      }
    }
    if (!FLAC__stream_encoder_process_interleaved(e, samples.data(), n)) return false;
  }
  return FLAC__stream_encoder_finish(e);
}

FLAC__StreamDecoderWriteStatus IgnoreFrame(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                           const FLAC__int32* const[], void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void IgnoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool BareDecode(const std::string& path) {
  DecoderPtr decoder(FLAC__stream_decoder_new());
  FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
  return FLAC__stream_decoder_init_file(decoder.get(), path.c_str(), IgnoreFrame, nullptr,
                                        IgnoreError,
                                        nullptr) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
         FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
}

// What the driver does for the operation, without the final write: read the
// chain, add the points.
bool AddTenSecondPoints(const std::string& path, unsigned* points) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!FLAC__metadata_chain_read(chain.get(), path.c_str())) return false;
  bool needs_write = false;
  ShorthandContext ctx;
  ctx.filename = path.c_str();
  ctx.chain = chain.get();
  ctx.needs_write = &needs_write;
  Operation op;
  op.kind = OperationKind::kAddSeekpoint;
  op.seekpoint_spec = "10s;";
  if (!AddSeekpoints(ctx, op)) return false;
  IteratorPtr it = NewIterator(chain.get());
  FLAC__metadata_iterator_next(it.get());
  *points = FLAC__metadata_iterator_get_block(it.get())->data.seek_table.num_points;
  return true;
}

template <typename F>
double Seconds(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    fputs("seekpoint_bench: run failed\n", stderr);
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long MaxRssKib(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  TempDir dir;
  const std::string path = dir.File("long.flac");
  fprintf(stdout, "seekpoint_bench: encoding 30 minutes of 44.1 kHz stereo...\n");
  fflush(stdout);
  if (!MakeLongFile(path)) {
    fputs("seekpoint_bench: encoding failed\n", stderr);
    return 1;
  }
  BareDecode(path);  // the file is in the page cache from here on
  const long rss_before = MaxRssKib();

  std::vector<double> bare, op, whole_run;
  unsigned points = 0;
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(Seconds([&] { return BareDecode(path); }));
    op.push_back(Seconds([&] { return AddTenSecondPoints(path, &points); }));
    if (bare.back() < 0 || op.back() < 0) return 1;
  }
  // The whole program on the file. Every run adds its points again (the old
  // ones become placeholders), so the file first gets padding to grow into:
  // the timed runs then rewrite only the metadata.
  if (RunTagsmith({"--add-padding=65536", path}).status != 0) return 1;
  for (int round = 0; round < kRounds; ++round) {
    whole_run.push_back(Seconds([&] {
      return RunTagsmith({"--add-seekpoint=10s", path}).status == 0;
    }));
    if (whole_run.back() < 0) return 1;
  }
  const long rss_after = MaxRssKib();
  const double best_bare = *std::min_element(bare.begin(), bare.end());
  const double best_op = *std::min_element(op.begin(), op.end());
  const double best_run = *std::min_element(whole_run.begin(), whole_run.end());
  const double ratio = best_op / best_bare;
  printf("seekpoint_bench: --add-seekpoint=10s, %u points, best of %d runs\n", points, kRounds);
  printf("  bare decode (MD5 off)  %.3f s   (floor)\n", best_bare);
  printf("  add-seekpoint          %.3f s   %.3f x the floor (target <= %.2f)  %s\n", best_op,
         ratio, kTarget, ratio <= kTarget ? "ok" : "OVER TARGET");
  printf("  whole tagsmith run     %.3f s   %.3f x the floor (read, decode, write in place)\n",
         best_run, best_run / best_bare);
  printf(
      "  peak memory            %ld KiB before the runs, %ld KiB after (this process);\n"
      "                         %ld KiB for the tagsmith runs\n",
      rss_before, rss_after, MaxRssKib(RUSAGE_CHILDREN));
  return 0;
}
