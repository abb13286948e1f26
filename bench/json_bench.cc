// What --json costs: `--list --json` of a file with an 8 MiB PICTURE block
// against the text `--list` of the same file (its hexdump is the fast path
// the listing is built for), medians of several runs of the binary writing
// to /dev/null; and `--show-tag=TITLE --json` over 10 000 small files in one
// call, with the text run beside it.
// Targets: the JSON listing takes at most 1.5 times the text listing; the
// 10 000 files take under 0.6 s.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_cover.h"
#include "bench_timing.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRounds = 9;
constexpr double kListTarget = 1.5;
constexpr int kLibraryFiles = 10000;
constexpr int kLibraryRounds = 5;
constexpr double kLibraryTarget = 0.6;  // seconds

// The median of rounds runs, or a negative value when one failed.
double MedianRun(const std::vector<std::string>& args, int rounds) {
  return MedianOfRuns(rounds, [&] { return TimeRun(TAGSMITH_BINARY, args); });
}

}  // namespace

int main() {
  TempDir dir;
  const std::string cover = dir.File("cover.flac");
  std::string picture;
  if (!MakeCoverFile(cover, &picture)) {
    fputs("json_bench: could not make the test file\n", stderr);
    return 1;
  }
  bool failed = false;

  printf("json_bench: --list of an 8 MiB PICTURE block, median of %d runs\n", kRounds);
  const double text = MedianRun({"tagsmith", "--list", cover}, kRounds);
  const double json = MedianRun({"tagsmith", "--list", "--json", cover}, kRounds);
  if (text < 0 || json < 0) {
    puts("  a run FAILED");
    failed = true;
  } else {
    printf("  text --list:  %7.1f ms\n", text * 1e3);
    printf("  --list --json: %7.1f ms\n", json * 1e3);
    printf("  ratio %.2f, target at most %.1f: %s\n", json / text, kListTarget,
           json / text <= kListTarget ? "met" : "MISSED");
  }

  // A small library: each file with a few tags, TITLE among them.
  const std::string model = dir.File("model.flac");
  AudioSpec spec;
  spec.total_samples = 1152;
  if (!MakeFlacFile(model, spec) ||
      !SetFirstComments(model, {"ARTIST=Someone", "TITLE=A title", "ALBUM=An album"})) {
    fputs("json_bench: could not make the library\n", stderr);
    return 1;
  }
  const std::string bytes = ReadFile(model);
  std::vector<std::string> text_args = {"tagsmith", "--show-tag=TITLE"};
  for (int i = 0; i < kLibraryFiles; ++i) {
    // Not "t" + std::to_string(i): GCC 12 warns falsely (-Wrestrict) about
    // the string that builds.
    char name[32];
    snprintf(name, sizeof name, "t%d.flac", i);
    text_args.push_back(dir.File(name));
    WriteFile(text_args.back(), bytes);
  }
  std::vector<std::string> json_args = text_args;
  json_args.insert(json_args.begin() + 1, "--json");
  printf("json_bench: --show-tag=TITLE over %d files in one call, median of %d runs\n",
         kLibraryFiles, kLibraryRounds);
  const double library_text = MedianRun(text_args, kLibraryRounds);
  const double library_json = MedianRun(json_args, kLibraryRounds);
  if (library_text < 0 || library_json < 0) {
    puts("  a run FAILED");
    failed = true;
  } else {
    printf("  text:   %.3f s\n", library_text);
    printf("  --json: %.3f s, target under %.1f s: %s\n", library_json, kLibraryTarget,
           library_json < kLibraryTarget ? "met" : "MISSED");
  }
  return failed ? 1 : 0;
}
