// ReplayGain scan speed against the floor it cannot beat: decoding the same
// audio with a bare libFLAC decoder (MD5 off, every sample touched).
//
//   one 10-minute 44.1 kHz 16-bit stereo file     target: scan <= 1.5 x decode
//   one 10-minute 96 kHz 24-bit stereo file       target: scan <= 1.5 x decode
//   an album of 10 x 3 minutes, 44.1 kHz stereo   target: scan <= 0.4 x decode of
//                                                 all ten (4+ cores), 0.8 (2 cores)
//
// The scans run the tagsmith binary as a user would; the best of three runs
// counts for each figure. With a core to spare, a single file is decoded and
// analysed on two threads; the TAGSMITH_JOBS=1 lines show the cost of the
// analysis on one thread. Also prints the peak memory of scans of a short
// and a long file, which must be the same.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_audio.h"
#include "common/file_jobs.h"
#include "replaygain/album_analysis.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

int main() {
  TempDir dir;
  bool ok = true;
  const unsigned cores = WorkerThreadLimit();
  printf("replaygain_bench: %u cores available\n", cores);

  // Peak memory first, while no large child has run yet.
  const std::string brief = dir.File("brief.flac");
  EncodeSamples(brief, 44100, 2, 16, MusicLike(44100, 16, 20.0));
  Scan({brief}, nullptr);
  const long brief_kb = PeakChildKilobytes();

  const std::string cd = dir.File("cd.flac");
  EncodeSamples(cd, 44100, 2, 16, MusicLike(44100, 16, 600.0));
  Scan({cd}, nullptr);
  const long long_kb = PeakChildKilobytes();
  printf("%-44s %ld kB for 20 s, %ld kB for 10 min\n", "peak memory of a scan", brief_kb, long_kb);

  const double cd_floor = BestSeconds([&] { BareDecode({cd}); });
  ok &= Compare("10 min, 44.1 kHz 16-bit stereo", BestSeconds([&] { Scan({cd}, nullptr); }),
                cd_floor, 1.5);
  Compare("  the same, TAGSMITH_JOBS=1", BestSeconds([&] { Scan({cd}, "1"); }), cd_floor);
  const std::string hires = dir.File("hires.flac");
  EncodeSamples(hires, 96000, 2, 24, MusicLike(96000, 24, 600.0));
  const double hires_floor = BestSeconds([&] { BareDecode({hires}); });
  ok &= Compare("10 min, 96 kHz 24-bit stereo", BestSeconds([&] { Scan({hires}, nullptr); }),
                hires_floor, 1.5);
  Compare("  the same, TAGSMITH_JOBS=1", BestSeconds([&] { Scan({hires}, "1"); }), hires_floor);

  const std::vector<std::string> album = MakeAlbum(dir);
  const double album_floor = BestSeconds([&] { BareDecode(album); });
  for (const char* jobs : {"1", "2", "4"}) {
    const std::string what = std::string("album of 10 x 3 min, TAGSMITH_JOBS=") + jobs;
    Compare(what.c_str(), BestSeconds([&] { Scan(album, jobs); }), album_floor);
  }
  const double target = cores >= 4 ? 0.4 : cores >= 2 ? 0.8 : 1.5;
  ok &= Compare("album of 10 x 3 min, all cores", BestSeconds([&] { Scan(album, nullptr); }),
                album_floor, target);
  return ok ? 0 : 1;
}
