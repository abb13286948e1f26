// What --add-replay-gain and --scan-replay-gain promise alike for
// ReplayGain 1.0 and, with --ebu-r128, 2.0: one table over the versions.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/replaygain_entries.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_locales.h"

namespace {

struct Version {
  const char* name;
  std::vector<std::string> flags;  // after the operation
  const std::vector<std::string>* entries;
  std::vector<unsigned> rates;  // of an album's files, in turn
  bool mixed_rates;             // whether an album may mix rates
  // A scan's values of a -23 dBFS 1 kHz tone under a decimal comma.
  const char* comma_values;
};

const Version kVersions[] = {
    {"ReplayGain1",
     {},
     &kReplayGain1Entries,
     {44100},
     false,
     "-?[0-9]+,[0-9]{6} [0-9],[0-9]{6} -?[0-9]+,[0-9]{6} [0-9],[0-9]{6}"},
    {"ReplayGain2",
     {"--ebu-r128"},
     &kReplayGain2Entries,
     {48000, 44100, 32000, 40000},
     true,
     "[0-9],[0-9]{6} 0,[0-9]{6} [0-9],[0-9]{6} 0,[0-9]{6}"},
};

class ReplayGainVersionsCliTest : public ::testing::TestWithParam<Version> {
 protected:
  std::vector<std::string> Args(const char* operation, const std::vector<std::string>& files) {
    std::vector<std::string> args = {operation};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  // Files of differing lengths, pitches and levels, all measurable, at the
  // version's rates.
  std::vector<std::string> Album(int count) {
    const std::vector<unsigned>& rates = GetParam().rates;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      AudioSpec spec;
      spec.sample_rate = rates[i % rates.size()];
      spec.total_samples = spec.sample_rate / 2 + spec.sample_rate / 4 * (i % 7);
      spec.frequency = 100.0 * (i + 1);
      spec.amplitude = 0.05 * (1 + i % 9);
      names.push_back(dir_.File(std::to_string(i) + ".flac"));
      if (!MakeFlacFile(names.back(), spec)) return {};
    }
    return names;
  }

  TempDir dir_;
};

TEST_P(ReplayGainVersionsCliTest, WorkerCountChangesNoOutputAndAFailureChangesNoFile) {
  const std::vector<std::string> names = Album(9);
  ASSERT_EQ(names.size(), 9u);
  RunOptions one, many, bad;
  one.env["TAGSMITH_JOBS"] = "1";
  many.env["TAGSMITH_JOBS"] = "6";
  bad.env["TAGSMITH_JOBS"] = "lots";
  const std::vector<std::string> scan = Args("--scan-replay-gain", names);
  const RunResult r1 = RunTagsmith(scan, one), r6 = RunTagsmith(scan, many);
  const RunResult r_all = RunTagsmith(scan), r_bad = RunTagsmith(scan, bad);
  EXPECT_EQ(r1.status, 0);
  EXPECT_EQ(r1.err, "");
  EXPECT_EQ(r6.out, r1.out);
  EXPECT_EQ(r_all.out, r1.out);
  EXPECT_EQ(r_bad.out, r1.out);
  EXPECT_EQ(r_bad.err, "");

  // Two broken files: only the first is reported, whoever met it first.
  for (int i : {2, 6}) {
    std::string bytes = ReadFile(names[i]);
    for (size_t k = bytes.size() / 2; k < bytes.size() / 2 + 64; ++k) bytes[k] = ~bytes[k];
    WriteFile(names[i], bytes);
  }
  std::vector<FileSnapshot> before;
  for (const std::string& name : names) before.push_back(Snapshot(name));
  // Each other file of the album is named as left out.
  std::string err = names[2] + ": ERROR: during analysis (decoding file)\n";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 2) {
      err += names[i] + ": ERROR: --add-replay-gain left out: " + names[2] +
             ", of the same album, failed\n";
    }
  }
  for (const RunOptions& options : {one, many, RunOptions()}) {
    const RunResult r = RunTagsmith(Args("--add-replay-gain", names), options);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Snapshot(names[i]), before[i]) << i;
  }
}

// Many workers under a descriptor limit that one file at a time fits: the
// run waits for descriptors instead of failing, and prints the same.
TEST_P(ReplayGainVersionsCliTest, DescriptorLimitChangesNoOutput) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own (it checks memory
  // through a pipe), which a process out of descriptors cannot give it.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  const std::vector<std::string> names = Album(24);
  ASSERT_EQ(names.size(), 24u);
  RunOptions one, limited;
  one.env["TAGSMITH_JOBS"] = "1";
  limited.env["TAGSMITH_JOBS"] = "64";
  limited.max_descriptors = 8;
  const RunResult expected = RunTagsmith(Args("--scan-replay-gain", names), one);
  ASSERT_EQ(expected.status, 0) << expected.err;
  RunResult r = RunTagsmith(Args("--scan-replay-gain", names), limited);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 0);

  r = RunTagsmith(Args("--add-replay-gain", names), limited);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  for (const std::string& name : names) {
    EXPECT_TRUE(EndsWithEntries(FirstCommentEntries(name), *GetParam().entries)) << name;
  }
}

// The scan prints numbers as the locale writes them; the tags stay as the
// format has them.
TEST_P(ReplayGainVersionsCliTest, ScanChangesNothingAndFollowsTheLocaleWhileTagsDoNot) {
  const std::string a = dir_.File("a.flac");
  AudioSpec spec;
  spec.sample_rate = 48000;
  spec.total_samples = 3 * 48000;
  spec.frequency = 1000;
  spec.amplitude = 0.0708;  // -23 dBFS
  ASSERT_TRUE(MakeFlacFile(a, spec));
  const FileSnapshot before = Snapshot(a);
  const RunResult scan = RunTagsmith(Args("--scan-replay-gain", {a}));
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(Snapshot(a), before);

  const std::string locales = CompiledLocalePath("de_DE", "UTF-8");
  if (locales.empty()) GTEST_SKIP() << "cannot build a locale with a decimal comma";
  RunOptions options;
  options.env["LOCPATH"] = locales;
  options.env["LC_ALL"] = "de_DE.UTF-8";
  const RunResult comma = RunTagsmith(Args("--scan-replay-gain", {a}), options);
  EXPECT_EQ(comma.status, 0) << comma.err;
  EXPECT_TRUE(std::regex_match(comma.out, std::regex(a + ": " + GetParam().comma_values + "\n")))
      << comma.out;
  const RunResult add = RunTagsmith(Args("--add-replay-gain", {a}), options);
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_TRUE(MatchesEntries(FirstCommentEntries(a), *GetParam().entries))
      << ::testing::PrintToString(FirstCommentEntries(a));
}

// ReplayGain 2.0 measures files of other rates, depths and channel counts as
// one album; ReplayGain 1.0 refuses such an album and changes no file.
TEST_P(ReplayGainVersionsCliTest, MismatchedFilesAreOneAlbumOrChangeNothing) {
  struct Format {
    unsigned rate, channels, bits;
  };
  const std::pair<Format, Format> kPairs[] = {
      {{44100, 2, 16}, {48000, 2, 16}},
      {{48000, 2, 16}, {96000, 1, 24}},
  };
  int n = 0;
  for (const auto& [first, second] : kPairs) {
    std::vector<std::string> files;
    for (const Format& format : {first, second}) {
      AudioSpec spec;
      spec.sample_rate = format.rate;
      spec.channels = format.channels;
      spec.bits_per_sample = format.bits;
      spec.total_samples = format.rate;
      files.push_back(dir_.File(std::to_string(n++) + ".flac"));
      ASSERT_TRUE(MakeFlacFile(files.back(), spec));
    }
    const FileSnapshot before_first = Snapshot(files[0]), before_second = Snapshot(files[1]);
    const RunResult r = RunTagsmith(Args("--add-replay-gain", files));
    EXPECT_EQ(r.out, "");
    if (GetParam().mixed_rates) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      for (const std::string& file : files) {
        EXPECT_TRUE(EndsWithEntries(FirstCommentEntries(file), *GetParam().entries)) << file;
      }
    } else {
      EXPECT_EQ(r.err, files[1] + ": ERROR: sample rate of " + std::to_string(second.rate) +
                           " Hz does not match previous files' " + std::to_string(first.rate) +
                           " Hz\n" + files[0] + ": ERROR: --add-replay-gain left out: " + files[1] +
                           ", of the same album, failed\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(Snapshot(files[0]), before_first);
      EXPECT_EQ(Snapshot(files[1]), before_second);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ReplayGainVersionsCliTest, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<Version>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
