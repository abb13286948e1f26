// How the cost of a run grows with the size of its input: tag lists, tag
// value files, cue sheets, block chains and pictures, each at n, 2n and 4n.
// Every figure is the best of three runs of the built program, less the time
// of a run on a small file (starting the process, reading a chain); a cost
// that grows linearly takes about four times as long at 4n as at n, a
// quadratic one sixteen times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

struct Case {
  const char* name;
  unsigned n;  // the size at the first step; the others are 2n and 4n
  const char* unit;
  // Prepares the input of size n in the folder and returns the arguments of
  // the run to time. Called once per step.
  std::function<std::vector<std::string>(const TempDir& dir, unsigned n)> prepare;
};

// Fresh files for each timed run: a run may change the FLAC file.
double BestOfThree(const Case& c, unsigned n) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    TempDir dir;
    const std::vector<std::string> args = c.prepare(dir, n);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunTagsmith(args);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.status != 0) {
      fprintf(stderr, "%s at %u: status %d: %s\n", c.name, n, r.status, r.err.c_str());
      return -1;
    }
    if (seconds < best) best = seconds;
  }
  return best;
}

std::string Flac(const TempDir& dir, const AudioSpec& spec = {}) {
  const std::string path = dir.File("a.flac");
  MakeFlacFile(path, spec);
  return path;
}

std::string TagList(unsigned n) {
  std::string list;
  for (unsigned i = 0; i < n; ++i) {
    list += (i % 2 == 0 ? std::string("A") : "TAG" + std::to_string(i)) + "=value " +
            std::to_string(i) + "\n";
  }
  return list;
}

std::string FlacWithTags(const TempDir& dir, unsigned n) {
  const std::string flac = Flac(dir);
  const std::string list = dir.File("tags.txt");
  WriteFile(list, TagList(n));
  RunTagsmith({"--import-tags-from=" + list, flac});
  return flac;
}

// Outside CD-DA mode: tracks of 250 index points one sample apart.
std::string SampleSheet(unsigned indices) {
  std::string sheet;
  char line[64];
  for (unsigned i = 0; i < indices; ++i) {
    if (i % 250 == 0) {
      snprintf(line, sizeof line, "TRACK %u AUDIO\n", i / 250 + 1);
      sheet += line;
    }
    snprintf(line, sizeof line, "  INDEX %u %u\n", i % 250, i);
    sheet += line;
  }
  return sheet;
}

std::string CdSheet(unsigned indices) {
  std::string sheet;
  char line[64];
  for (unsigned frame = 0; frame < indices; ++frame) {
    if (frame % 100 == 0) {
      snprintf(line, sizeof line, "  TRACK %02u AUDIO\n", frame / 100 + 1);
      sheet += line;
    }
    snprintf(line, sizeof line, "    INDEX %02u %02u:%02u:%02u\n", frame % 100, frame / 4500,
             frame / 75 % 60, frame % 75);
    sheet += line;
  }
  return sheet;
}

std::string FlacWithBlocks(const TempDir& dir, unsigned n) {
  const std::string flac = Flac(dir);
  std::vector<BlockPtr> blocks;
  for (unsigned i = 1; i < n; ++i) {
    blocks.push_back(i % 3 == 0 ? MakePaddingBlock(i) : MakeApplicationBlock("abcd", "data"));
  }
  AppendBlocks(flac, std::move(blocks));
  return flac;
}

std::string PngFile(const TempDir& dir, unsigned size) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02\0\0\0\0\0\0\0",
                  33);
  png.resize(size, '\x55');
  const std::string path = dir.File("p.png");
  WriteFile(path, png);
  return path;
}

const Case kCases[] = {
    {"import tags", 50000, "tags",
     [](const TempDir& dir, unsigned n) {
       const std::string list = dir.File("tags.txt");
       WriteFile(list, TagList(n));
       return std::vector<std::string>{"--import-tags-from=" + list, Flac(dir)};
     }},
    {"export tags", 50000, "tags",
     [](const TempDir& dir, unsigned n) {
       return std::vector<std::string>{"--export-tags-to=" + dir.File("out.txt"),
                                       FlacWithTags(dir, n)};
     }},
    {"remove half the tags", 50000, "tags",
     [](const TempDir& dir, unsigned n) {
       return std::vector<std::string>{"--remove-tag=A", FlacWithTags(dir, n)};
     }},
    {"list tags", 50000, "tags",
     [](const TempDir& dir, unsigned n) {
       return std::vector<std::string>{"--list", "--block-type=VORBIS_COMMENT",
                                       FlacWithTags(dir, n)};
     }},
    {"tag value from file", 262144, "bytes",
     [](const TempDir& dir, unsigned n) {
       const std::string value = dir.File("v.txt");
       WriteFile(value, std::string(n - 1, 'v'));
       return std::vector<std::string>{"--set-tag-from-file=V=" + value, Flac(dir)};
     }},
    {"import CD cue sheet", 2475, "index points",
     [](const TempDir& dir, unsigned n) {
       AudioSpec spec;
       spec.total_samples = n * 588 + 588;
       spec.signal = Signal::kSilence;
       spec.compression_level = 0;
       spec.blocksize = 4608;
       const std::string sheet = dir.File("a.cue");
       WriteFile(sheet, CdSheet(n));
       return std::vector<std::string>{"--import-cuesheet-from=" + sheet, Flac(dir, spec)};
     }},
    {"import cue sheet", 15000, "index points",
     [](const TempDir& dir, unsigned n) {
       AudioSpec spec;
       spec.sample_rate = 48000;
       spec.total_samples = n + 1;
       const std::string sheet = dir.File("a.cue");
       WriteFile(sheet, SampleSheet(n));
       return std::vector<std::string>{"--import-cuesheet-from=" + sheet, Flac(dir, spec)};
     }},
    {"list blocks", 2000, "blocks",
     [](const TempDir& dir, unsigned n) {
       return std::vector<std::string>{"--list", FlacWithBlocks(dir, n)};
     }},
    // libFLAC's own rewrite of a whole file grows faster than linearly with
    // the number of blocks (0.05 s at 8000, 0.5 s at 32000); up to the 1000
    // blocks measured here it is a small part of the run.
    {"rewrite blocks", 250, "blocks",
     [](const TempDir& dir, unsigned n) {
       return std::vector<std::string>{"--set-tag=T=x", "--dont-use-padding",
                                       FlacWithBlocks(dir, n)};
     }},
    {"import picture", 4194000, "bytes",
     [](const TempDir& dir, unsigned n) {
       return std::vector<std::string>{"--import-picture-from=" + PngFile(dir, n), Flac(dir)};
     }},
};

}  // namespace

int main() {
  const Case floor = {"small file", 1, "", [](const TempDir& dir, unsigned) {
                        return std::vector<std::string>{"--show-md5sum", Flac(dir)};
                      }};
  const double base = BestOfThree(floor, 1);
  printf("large inputs: seconds per run of tagsmith (best of 3) above %.3f s, the time of\n", base);
  printf("a run on a small file\n");
  printf("  %-22s %-14s %10s %10s %10s   %s\n", "case", "unit", "n", "2n", "4n",
         "4n/n (linear 4, quadratic 16)");
  bool ok = base >= 0;
  for (const Case& c : kCases) {
    double t[3];
    bool failed = false;
    for (int step = 0; step < 3; ++step) {
      t[step] = BestOfThree(c, c.n << step);
      if (t[step] < 0) failed = true;
      t[step] = std::max(t[step] - base, 1e-4);
    }
    printf("  %-22s %-14s %10u %10u %10u\n", c.name, c.unit, c.n, 2 * c.n, 4 * c.n);
    if (failed) {
      printf("  %-22s %-14s %10s\n", "", "", "failed");
      ok = false;
      continue;
    }
    printf("  %-22s %-14s %9.3fs %9.3fs %9.3fs   %5.1f\n", "", "", t[0], t[1], t[2], t[2] / t[0]);
  }
  return ok ? 0 : 1;
}
