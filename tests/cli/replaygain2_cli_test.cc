// --add-replay-gain and --scan-replay-gain with --ebu-r128 (ReplayGain 2.0),
// end to end, and ReplayGain 1.0 as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/replaygain_entries.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// Interleaved samples: a 1 kHz sine at `dbfs` in every channel that `mask`
// selects, the others silent.
std::vector<int32_t> Sine(unsigned rate, unsigned channels, unsigned bits, double dbfs,
                          double seconds, unsigned mask = ~0u) {
  // A sine at -23 dBFS in 16 bits peaks at 10^-1.15 * 32768, about 2320. Levels passed here have
  // to stay below 0: at 0 dBFS the peak would be 32768, one past the largest 16-bit sample.
  const double amplitude = std::pow(10.0, dbfs / 20.0) * std::ldexp(1.0, bits - 1);
  std::vector<int32_t> samples;
  const auto frames = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < frames; ++i) {
    const auto v =
        static_cast<int32_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * i / rate)));
    // Bit c of the mask stands for channel c, so 0b11 sounds the first two channels, 0b1000 the
    // fourth, and 0 gives a silent file of the same length.
    for (unsigned c = 0; c < channels; ++c) samples.push_back((mask >> c) & 1 ? v : 0);
  }
  return samples;
}

// The last `count` entries, or none when there are fewer.
std::vector<std::string> ReplayGainTail(const std::vector<std::string>& tags, size_t count) {
  // The size is compared first because `tags.end() - count` would otherwise point before the first
  // element. A list that is too short gives an empty tail, so the caller's match fails instead of
  // the test crashing.
  return count <= tags.size() ? std::vector<std::string>(tags.end() - count, tags.end())
                              : std::vector<std::string>();
}

// Gives each test two fresh six-second stereo tones, 10 dB apart and at different sample rates.
// The expected numbers in the tests rest on these levels: at 1 kHz, a sine peaking at -23 dBFS has
// an RMS of -26 dBFS, and summing two equal channels adds 3 dB, so a_ measures -23 LUFS and b_ -33
// LUFS. Several tests overwrite or retag the files, which is why they are encoded again in SetUp.
class ReplayGain2CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EncodeSamples(a_, 48000, 2, 16, Sine(48000, 2, 16, -23, 6)));
    ASSERT_TRUE(EncodeSamples(b_, 44100, 2, 16, Sine(44100, 2, 16, -33, 6)));
  }
  // Has to be declared before the two paths, whose initializers call it: members are initialized
  // in order of declaration.
  TempDir dir_;
  std::string a_ = dir_.File("a.flac");
  std::string b_ = dir_.File("b.flac");
};

TEST_F(ReplayGain2CliTest, StoresTheSevenTagsReplacingBothVersions) {
  // Four of these six comments are ReplayGain tags, in mixed case and from both versions. They
  // must go and the two others stay in order, so the count checked below is 2 + 7 = 9.
  ASSERT_TRUE(SetFirstComments(
      a_, {"TITLE=Song", "replaygain_track_gain=+9.00 dB", "Replaygain_Reference_Loudness=89.0 dB",
           "ARTIST=X", "REPLAYGAIN_album_range=3 dB", "REPLAYGAIN_ALBUM_PEAK=1"}));
  const std::string frames = AudioFrames(a_);
  // The second round starts from tags that the first one wrote, and must replace them instead of
  // adding seven more.
  for (int round = 0; round < 2; ++round) {
    const RunResult r = RunTagsmith({"--add-replay-gain", "--ebu-r128", a_, b_});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
  const std::vector<std::string> tags = FirstCommentEntries(a_);
  ASSERT_EQ(tags.size(), 9u);
  EXPECT_EQ(tags[0], "TITLE=Song");
  EXPECT_EQ(tags[1], "ARTIST=X");
  EXPECT_TRUE(MatchesEntries(ReplayGainTail(tags, 7), kReplayGain2Entries))
      << ::testing::PrintToString(tags);
  EXPECT_TRUE(MatchesEntries(FirstCommentEntries(b_), kReplayGain2Entries));
  EXPECT_EQ(AudioFrames(a_), frames);

  // Reference values: -23 and -33 LUFS, -18 LUFS wanted; the album is the
  // gated loudness of all blocks, here 10 log10((10^-2.3 + 10^-3.3) / 2).
  EXPECT_NEAR(TagValue(a_, "REPLAYGAIN_TRACK_GAIN"), 5.0, 0.1);
  EXPECT_NEAR(TagValue(b_, "REPLAYGAIN_TRACK_GAIN"), 15.0, 0.1);
  // The same formula rearranged: 10^-2.3 is 10^-2 lowered by 3 dB, so the 3 moves out of the
  // logarithm. The result is -18 + 22.6 + 3, about 7.6 dB. The quiet track counts here, since -33
  // LUFS lies above the relative gate, 10 dB under the mean of -25.6; if it were gated out, the
  // album would get 5.0 like a_.
  EXPECT_NEAR(TagValue(a_, "REPLAYGAIN_ALBUM_GAIN"), -18 - 10 * std::log10((1e-2 + 1e-3) / 2) + 3,
              0.1);
  EXPECT_NEAR(TagValue(a_, "REPLAYGAIN_TRACK_PEAK"), std::pow(10, -23 / 20.0), 0.001);
  // The album's peak is the larger of the two tracks' peaks, 0.071 against 0.022, so b_ carries
  // the value of a_.
  EXPECT_EQ(TagValue(b_, "REPLAYGAIN_ALBUM_PEAK"), TagValue(a_, "REPLAYGAIN_TRACK_PEAK"));
  EXPECT_NEAR(TagValue(a_, "REPLAYGAIN_TRACK_RANGE"), 0.0, 0.1);
  // Half of the album plays at -23 and half at -33 LUFS, so its range is near 10 although neither
  // track varies within itself.
  EXPECT_NEAR(TagValue(a_, "REPLAYGAIN_ALBUM_RANGE"), 10.0, 1.0);

  // The scan prints what was stored, in the shape of ReplayGain 1.0's line.
  const RunResult scan = RunTagsmith({"--scan-replay-gain", "--ebu-r128", a_, b_});
  std::smatch m;
  // Groups: 1 the path, 2 and 3 the album's gain and peak, 4 and 5 the track's. A dot does not
  // match a newline, so the pattern accepts exactly two lines, and the groups come from the first,
  // that of a_.
  const std::regex line(
      "(.*): (-?[0-9]+\\.[0-9]{6}) ([0-9]\\.[0-9]{6}) (-?[0-9]+\\.[0-9]{6}) "
      "([0-9]\\.[0-9]{6})\n.*\n");
  ASSERT_TRUE(std::regex_match(scan.out, m, line)) << scan.out;
  char gain[64];
  // The scan prints six decimals; rounding them to two first lets the comparison with the stored
  // gain be exact.
  snprintf(gain, sizeof gain, "%.2f", atof(m[4].str().c_str()));
  EXPECT_EQ(atof(gain), TagValue(a_, "REPLAYGAIN_TRACK_GAIN"));
  // Index 4 is the track peak: two kept comments, then the reference loudness and the track gain
  // come before it. The peak is compared as text, so the tag must have the same digits as the
  // scan.
  EXPECT_EQ(m[5].str(), tags[4].substr(tags[4].find('=') + 1));
}

// Rates, depths and channel counts may differ within the album.
TEST_F(ReplayGain2CliTest, MixedAlbumIsOneAlbum) {
  const std::string c = dir_.File("c.flac"), d = dir_.File("d.flac"), e = dir_.File("e.flac");
  // One channel has no second one to add 3 dB, so the mono tone is encoded 3 dB higher to reach
  // the loudness of a_.
  ASSERT_TRUE(EncodeSamples(c, 96000, 1, 24, Sine(96000, 1, 24, -20, 6)));  // -23 LUFS
  // 5.1 at 24 bits with the sound in the front pair only, and a 5.1 file
  // whose sound is in its LFE channel alone.
  ASSERT_TRUE(EncodeSamples(d, 48000, 6, 24, Sine(48000, 6, 24, -23, 6, 0b11)));
  ASSERT_TRUE(EncodeSamples(e, 48000, 6, 16, Sine(48000, 6, 16, -6, 6, 0b1000)));
  const RunResult r = RunTagsmith({"--add-replay-gain", "--ebu-r128", a_, c, d, e});
  // A track without a measurable loudness is a warning, not a failure: the run still succeeds and
  // the other files get their tags.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, e + ": WARNING: loudness cannot be measured (sound in the LFE channel only, "
                       "which is not measured), no track gain\n");
  // With the three measurable tracks at -23 LUFS, the album's gain equals the tracks'. Any
  // contribution from the LFE tone at -6 dBFS would pull it well below 5.
  for (const std::string& name : {a_, c, d}) {
    EXPECT_NEAR(TagValue(name, "REPLAYGAIN_TRACK_GAIN"), 5.0, 0.1) << name;
    EXPECT_NEAR(TagValue(name, "REPLAYGAIN_ALBUM_GAIN"), 5.0, 0.1) << name;
  }
  // The LFE channel counts for no loudness, but its peak is the album's.
  EXPECT_NEAR(TagValue(e, "REPLAYGAIN_TRACK_PEAK"), 0.5, 0.01);
  EXPECT_EQ(TagValue(a_, "REPLAYGAIN_ALBUM_PEAK"), TagValue(e, "REPLAYGAIN_TRACK_PEAK"));
}

TEST_F(ReplayGain2CliTest, UnmeasurableTracksGetAWarningAndNoGain) {
  const std::string silent = dir_.File("silent.flac"), brief = dir_.File("brief.flac");
  // The mask of 0 silences both channels, whatever level is passed.
  ASSERT_TRUE(EncodeSamples(silent, 44100, 2, 16, Sine(44100, 2, 16, -23, 5, 0)));
  // Loud enough to measure but only 4410 frames long, so its length is the sole reason for the
  // warning, and its peak of 0.5 is still reported.
  ASSERT_TRUE(EncodeSamples(brief, 44100, 2, 16, Sine(44100, 2, 16, -6, 0.1)));
  const std::string silence = ": WARNING: loudness cannot be measured (silence), no track gain\n";
  const std::string too_short =
      ": WARNING: loudness cannot be measured (less than 0.4 s of audio), no track gain\n";

  const RunResult scan = RunTagsmith({"--scan-replay-gain", "--ebu-r128", silent, a_, brief});
  EXPECT_EQ(scan.err, silent + silence + brief + too_short);
  // A dash stands where the track gain would be. The album columns hold numbers on the unmeasured
  // lines too, because a_ gives the album a loudness.
  EXPECT_TRUE(std::regex_match(scan.out, std::regex(silent + ": [0-9.]+ [0-9.]+ - 0\\.000000\n" +
                                                    a_ + ": [0-9.]+ [0-9.]+ [0-9.]+ [0-9.]+\n" +
                                                    brief + ": [0-9.]+ [0-9.]+ - 0\\.5[0-9]+\n")))
      << scan.out;

  const RunResult add = RunTagsmith({"--add-replay-gain", "--ebu-r128", silent, a_, brief});
  EXPECT_EQ(add.status, 0);
  EXPECT_EQ(add.err, scan.err);
  // Leaves out entries 1 and 3, the track's gain and range. The album's entries remain, as the
  // album itself could be measured.
  const std::vector<std::string> unmeasured = {
      kReplayGain2Entries[0], "REPLAYGAIN_TRACK_PEAK=0\\.000000", kReplayGain2Entries[4],
      kReplayGain2Entries[5], kReplayGain2Entries[6]};
  EXPECT_TRUE(MatchesEntries(FirstCommentEntries(silent), unmeasured));
  EXPECT_TRUE(MatchesEntries(FirstCommentEntries(a_), kReplayGain2Entries));

  // Nothing to measure in the whole album: no album gain either.
  const RunResult none = RunTagsmith({"--scan-replay-gain", "--ebu-r128", silent, brief});
  // The album's warning comes first and has no path before it; the tracks' warnings follow in the
  // order of the arguments.
  EXPECT_EQ(none.err,
            "WARNING: loudness of the album cannot be measured (none of its tracks can be), no "
            "album gain\n" +
                silent + silence + brief + too_short);
  EXPECT_TRUE(std::regex_match(none.out, std::regex(silent + ": - 0\\.5[0-9]+ - 0\\.000000\n" +
                                                    brief + ": - 0\\.5[0-9]+ - 0\\.5[0-9]+\n")))
      << none.out;
  // brief.flac still holds the album gain and range from the run with a_. This run has no new
  // values for them, yet must remove the old ones, leaving three entries.
  ASSERT_EQ(RunTagsmith({"--add-replay-gain", "--ebu-r128", silent, brief}).status, 0);
  EXPECT_TRUE(MatchesEntries(
      FirstCommentEntries(brief),
      {kReplayGain2Entries[0], kReplayGain2Entries[2], "REPLAYGAIN_ALBUM_PEAK=0\\.5[0-9]+"}));
}

TEST_F(ReplayGain2CliTest, SwitchWithoutAReplayGainOperationIsAUsageError) {
  const FileSnapshot before = Snapshot(a_);
  // The switch alone, abbreviated beside another operation, and ahead of one: none of them gives
  // it a ReplayGain operation to act on.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--ebu-r128", a_}, {"--eb", "--show-md5sum", a_}, {"--ebu-r128", "--list", a_}}) {
    const RunResult r = RunTagsmith(args);
    // A result of 0 from rfind with position 0 means that the text starts with this message; what
    // follows the row of equals signs is not checked.
    EXPECT_EQ(r.err.rfind("ERROR: --ebu-r128 may only be used with --add-replay-gain or "
                          "--scan-replay-gain\n=====",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Snapshot(a_), before);
  // Abbreviated, it works as any option does.
  EXPECT_EQ(RunTagsmith({"--scan-replay-gain", "--eb", a_}).out,
            RunTagsmith({"--scan-replay-gain", "--ebu-r128", a_}).out);
}

// Below 16 Hz libebur128 measures nothing: refused before any file changes.
TEST_F(ReplayGain2CliTest, RateTooLowIsRefusedBeforeAnyChange) {
  const std::string slow = dir_.File("slow.flac");
  // 64 samples at 8 Hz last 8 seconds, so the file is refused for its rate and not for being too
  // short.
  ASSERT_TRUE(EncodeSamples(slow, 8, 1, 16, std::vector<int32_t>(64, 1000)));
  const FileSnapshot before = Snapshot(a_);
  const RunResult r = RunTagsmith({"--add-replay-gain", "--ebu-r128", a_, slow});
  // The file at fault is reported first although it was named last; the good file then gets an
  // error of its own that names the cause.
  EXPECT_EQ(r.err, slow + ": ERROR: sample rate of 8 Hz is not supported\n" + a_ +
                       ": ERROR: --add-replay-gain left out: " + slow +
                       ", of the same album, failed\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

// A tone that is there but below -70 LUFS is not called silence.
TEST_F(ReplayGain2CliTest, QuietTrackIsBelowTheGate) {
  const std::string quiet = dir_.File("quiet.flac");
  // Needs 24 bits: -80 dBFS is a peak of about 839 there, but would be about 3 steps in 16 bits,
  // where rounding distorts the tone.
  ASSERT_TRUE(EncodeSamples(quiet, 44100, 2, 24, Sine(44100, 2, 24, -80, 10)));
  const RunResult r = RunTagsmith({"--scan-replay-gain", "--ebu-r128", a_, quiet});
  EXPECT_EQ(r.err, quiet +
                       ": WARNING: loudness cannot be measured (below the absolute gate of -70 "
                       "LUFS), no track gain\n");
  EXPECT_EQ(r.status, 0);
}

// Rates at which the K-weighting cannot be computed (up to twice its shelf
// frequency, 3363 Hz) are refused before any change; just above, a tone and
// noise measure as they do at higher rates.
TEST_F(ReplayGain2CliTest, RatesBelowTheShelfAreRefusedAndAboveMeasured) {
  // 3360 Hz lies just under the limit. At 1000 Hz the 1 kHz tone falls on its zero crossings and
  // every sample is 0, yet the error must still be about the rate, not a warning of silence.
  for (unsigned rate : {1000u, 3360u}) {
    const std::string slow = dir_.File("slow" + std::to_string(rate) + ".flac");
    ASSERT_TRUE(EncodeSamples(slow, rate, 2, 16, Sine(rate, 2, 16, -23, 6)));
    const FileSnapshot before = Snapshot(a_);
    const RunResult r = RunTagsmith({"--add-replay-gain", "--ebu-r128", a_, slow});
    EXPECT_EQ(r.err, slow + ": ERROR: sample rate of " + std::to_string(rate) +
                         " Hz is not supported\n" + a_ + ": ERROR: --add-replay-gain left out: " +
                         slow + ", of the same album, failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Snapshot(a_), before);
  }
  std::vector<double> noise_gains;
  for (unsigned rate : {3400u, 8000u}) {
    const std::string tone = dir_.File("tone" + std::to_string(rate) + ".flac");
    const std::string noise = dir_.File("noise" + std::to_string(rate) + ".flac");
    ASSERT_TRUE(EncodeSamples(tone, rate, 2, 16, Sine(rate, 2, 16, -23, 6)));
    std::vector<int32_t> samples(2 * 6 * rate);
    // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps modulo 2^32,
    // which is well defined.
    uint32_t state = 99;
    for (int32_t& sample : samples) {
      state = state * 1103515245u + 12345u;
      // The upper 16 bits, 0 to 65535, become 0 to 8191 and then -4096 to 4095. Uniform values in
      // that span have an RMS of 4096 / sqrt(3), about 2365, which is -22.8 dBFS.
      sample = static_cast<int32_t>(state >> 16) / 8 - 4096;
    }
    ASSERT_TRUE(EncodeSamples(noise, rate, 2, 16, samples));
    const RunResult r = RunTagsmith({"--add-replay-gain", "--ebu-r128", tone, noise});
    EXPECT_EQ(r.err, "") << rate;
    EXPECT_EQ(r.status, 0) << rate;
    EXPECT_NEAR(TagValue(tone, "REPLAYGAIN_TRACK_GAIN"), 5.0, 1.0) << rate;
    // Index 0 is the gain at 3400 Hz and index 1 that at 8000 Hz, following the order of the loop.
    noise_gains.push_back(TagValue(noise, "REPLAYGAIN_TRACK_GAIN"));
  }
  // White noise of about -23 dBFS RMS; at 3400 Hz it lacks the band that
  // the shelf lifts at 8000 Hz.
  EXPECT_NEAR(noise_gains[1], 0.0, 2.0);
  EXPECT_NEAR(noise_gains[0], noise_gains[1], 3.0);
}

// 5 s of a tone and 20 s of it 16.72 dB lower, just under the relative
// gate: only the loud part counts.
TEST_F(ReplayGain2CliTest, RelativeGateIsExact) {
  // Over 0.4 s blocks starting every 0.1 s, the mean is about -15.76 LUFS, which puts the gate at
  // -25.76, a hair above the quiet part's -25.77. Letting the quiet part in would give a gain near
  // -2.2.
  std::vector<int32_t> samples = Sine(48000, 2, 16, -9.05, 5);
  const std::vector<int32_t> quiet = Sine(48000, 2, 16, -25.77, 20);
  samples.insert(samples.end(), quiet.begin(), quiet.end());
  ASSERT_TRUE(EncodeSamples(a_, 48000, 2, 16, samples));
  ASSERT_EQ(RunTagsmith({"--add-replay-gain", "--ebu-r128", a_}).status, 0);
  // Not simply -18 + 9.05 = -8.95: besides the 47 blocks wholly in the loud part, three straddle
  // the change and pass the gate, which lowers the loudness by about 0.13 dB.
  EXPECT_NEAR(TagValue(a_, "REPLAYGAIN_TRACK_GAIN"), -8.83, 0.015);
  EXPECT_EQ(TagValue(a_, "REPLAYGAIN_ALBUM_GAIN"), TagValue(a_, "REPLAYGAIN_TRACK_GAIN"));
}

// --remove-replay-gain removes what either version stored, and ReplayGain
// 1.0 drops the ranges that a 2.0 run left.
TEST_F(ReplayGain2CliTest, RemovalAndVersion1LeaveNoRange) {
  ASSERT_TRUE(SetFirstComments(a_, {"TITLE=Song"}));
  ASSERT_TRUE(SetFirstComments(b_, {"TITLE=Other"}));
  ASSERT_EQ(RunTagsmith({"--add-replay-gain", "--ebu-r128", a_, b_}).status, 0);
  ASSERT_TRUE(MatchesEntries(ReplayGainTail(FirstCommentEntries(a_), 7), kReplayGain2Entries));
  // Only a_ is cleaned. b_ keeps its 2.0 tags, so that the 1.0 run below has ranges to drop.
  const RunResult removed = RunTagsmith({"--remove-replay-gain", a_});
  EXPECT_EQ(removed.err, "");
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(FirstCommentEntries(a_), std::vector<std::string>{"TITLE=Song"});

  ASSERT_EQ(RunTagsmith({"--add-replay-gain", b_}).status, 0);
  const std::vector<std::string> tags = FirstCommentEntries(b_);
  // The title and the five tags of version 1.0; a range left behind would make it seven or more.
  ASSERT_EQ(tags.size(), 6u) << ::testing::PrintToString(tags);
  EXPECT_EQ(tags[0], "TITLE=Other");
  EXPECT_EQ(tags[1], "REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB");
  for (const std::string& tag : tags) EXPECT_EQ(tag.find("_RANGE"), std::string::npos) << tag;
}

TEST_F(ReplayGain2CliTest, OggFlacMeasuresAsNativeFlac) {
  const std::string ogg = dir_.File("a.oga");
  ASSERT_TRUE(EncodeSamples(ogg, 48000, 2, 16, Sine(48000, 2, 16, -23, 6), 4096, 1, true));
  const RunResult r = RunTagsmith({"--scan-replay-gain", "--ebu-r128", a_, ogg});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t split = r.out.find('\n');
  ASSERT_NE(split, std::string::npos);
  // Cuts the path off both lines and compares the rest, the four values. The 2 in the second
  // length stands for the two newlines.
  EXPECT_EQ(r.out.substr(a_.size(), split - a_.size()),
            r.out.substr(split + 1 + ogg.size(), r.out.size() - split - 2 - ogg.size()))
      << r.out;
}

// ReplayGain 1.0, byte for byte as before ReplayGain 2.0 came: the values
// of two fixed signals, as printed and as stored.
TEST(ReplayGain1CliTest, OutputIsUnchanged) {
  TempDir dir;
  AudioSpec spec;
  spec.total_samples = 44100;
  ASSERT_TRUE(MakeFlacFile(dir.File("a.flac"), spec));
  spec.amplitude = 0.1;
  spec.signal = Signal::kNoise;
  ASSERT_TRUE(MakeFlacFile(dir.File("b.flac"), spec));
  RunOptions options;
  // Relative names in a working directory of their own keep the temporary path out of the output,
  // so it can be compared with fixed text.
  options.cwd = dir.path();
  const RunResult scan = RunTagsmith({"--scan-replay-gain", "a.flac", "b.flac"}, options);
  EXPECT_EQ(scan.out,
            "a.flac: -8.750000 0.499969 -8.750000 0.499969\n"
            "b.flac: -8.750000 0.499969 8.070000 0.100006\n");
  EXPECT_EQ(scan.err, "");
  ASSERT_EQ(RunTagsmith({"--add-replay-gain", "a.flac", "b.flac"}, options).status, 0);
  // Tags round differently from the scan: gains to two decimals with a sign, peaks to eight.
  // 0.10000610 is 3277 / 32768, which the scan shows as 0.100006.
  EXPECT_EQ(ReplayGainTail(FirstCommentEntries(dir.File("b.flac")), 5),
            (std::vector<std::string>{
                "REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB",
                "REPLAYGAIN_TRACK_GAIN=+8.07 dB",
                "REPLAYGAIN_TRACK_PEAK=0.10000610",
                "REPLAYGAIN_ALBUM_GAIN=-8.75 dB",
                "REPLAYGAIN_ALBUM_PEAK=0.49996948",
            }));
}

}  // namespace
