// Folder arguments end to end: the files every operation reaches, ReplayGain
// albums by folder, --skip-tagged, --avoid-clipping and --clip-limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_lines.h"
#include "support/ogg_pages.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

// The line that ends a run whose walk met the fixture's link loop.
constexpr char kLoopPassedOver[] =
    "1 symbolic link to a folder passed over: a folder walk follows links to files only\n";

// Interleaved stereo: a 1 kHz sine at `dbfs`, with a burst of `burst_dbfs`
// (a square wave, 2 ms) in its middle when that is not 0.
std::vector<int32_t> Tone(unsigned rate, double dbfs, double seconds, double burst_dbfs = 0) {
  const double amplitude = std::pow(10.0, dbfs / 20.0) * 32768.0;
  const double burst = std::pow(10.0, burst_dbfs / 20.0) * 32767.0;
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<int32_t> samples;
  for (size_t i = 0; i < frames; ++i) {
    auto v = static_cast<int32_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * i / rate)));
    if (burst_dbfs != 0 && i >= frames / 2 && i < frames / 2 + rate / 500) {
      v = static_cast<int32_t>(i % 40 < 20 ? burst : -burst);
    }
    samples.push_back(v);
    samples.push_back(v);
  }
  return samples;
}

// Overwrites audio frame bytes in the middle of the file, so that decoding
// it fails while its metadata stays readable.
void DamageAudio(const std::string& path) {
  std::string bytes = ReadFile(path);
  const size_t frames = AudioFrames(path).size();
  ASSERT_GT(frames, 64u);
  const size_t at = bytes.size() - frames / 2;
  for (size_t i = at; i < at + 32; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  WriteFile(path, bytes);
}

class FoldersCliTest : public ::testing::Test {
 protected:
  // lib/A (two tracks), lib/B/CD1 and lib/B/CD2 (an album over two disc
  // folders), files of other kinds, an empty folder and a link loop.
  void SetUp() override {
    for (const char* folder : {"lib", "lib/A", "lib/B", "lib/B/CD1", "lib/B/CD2", "lib/empty"}) {
      ASSERT_EQ(mkdir(dir_.File(folder).c_str(), 0755), 0) << folder;
    }
    ASSERT_TRUE(EncodeSamples(Lib("A/01.flac"), 44100, 2, 16, Tone(44100, -20, 1)));
    ASSERT_TRUE(EncodeSamples(Lib("A/02.flac"), 44100, 2, 16, Tone(44100, -30, 1)));
    ASSERT_TRUE(EncodeSamples(Lib("B/CD1/01.flac"), 44100, 2, 16, Tone(44100, -10, 1)));
    ASSERT_TRUE(EncodeSamples(Lib("B/CD2/01.flac"), 48000, 2, 16, Tone(48000, -25, 1)));
    WriteFile(Lib("A/cover.jpg"), "not audio");
    WriteFile(Lib("notes.txt"), "not audio");
    ASSERT_EQ(symlink("..", Lib("B/CD2/loop").c_str()), 0);
  }
  std::string Lib(const std::string& name = "") const {
    return dir_.File("lib") + (name.empty() ? "" : "/" + name);
  }
  Strings Files() const {
    return {Lib("A/01.flac"), Lib("A/02.flac"), Lib("B/CD1/01.flac"), Lib("B/CD2/01.flac")};
  }

  TempDir dir_;
};

TEST_F(FoldersCliTest, EveryOperationReachesTheFilesBelowInByteOrder) {
  for (const std::string& name : Files()) {
    ASSERT_EQ(RunTagsmith({"--set-tag=TITLE=" + name.substr(Lib().size()), name}).status, 0);
  }
  std::string expected;
  for (const std::string& name : Files())
    expected += name + ":TITLE=" + name.substr(Lib().size()) + "\n";
  const RunResult show = RunTagsmith({"--show-tag=TITLE", Lib()});
  EXPECT_EQ(show.out, expected);
  EXPECT_EQ(show.err, kLoopPassedOver);
  EXPECT_EQ(show.status, 0);

  // A major operation, and a named file beside a folder, which stays where
  // it was named.
  const std::string named = dir_.File("named.flac");
  ASSERT_TRUE(MakeFlacFile(named));
  const RunResult list = RunTagsmith({"--list", "--block-number=0", named, Lib("B")});
  std::vector<std::string> listed;
  const std::regex first_line("(^|\n)([^\n]*):METADATA block #0\n");
  for (std::sregex_iterator it(list.out.begin(), list.out.end(), first_line), end; it != end;
       ++it) {
    listed.push_back((*it)[2]);
  }
  EXPECT_EQ(listed, (Strings{named, Lib("B/CD1/01.flac"), Lib("B/CD2/01.flac")})) << list.out;
  EXPECT_EQ(list.status, 0) << list.err;

  // A folder holding one file stands for one file: no prefix; one without
  // any does nothing.
  const RunResult one = RunTagsmith({"--show-tag=TITLE", Lib("B/CD1")});
  EXPECT_EQ(one.out, "TITLE=/B/CD1/01.flac\n");
  const RunResult none = RunTagsmith({"--show-tag=TITLE", Lib("empty")});
  EXPECT_EQ(none.out + none.err, "");
  EXPECT_EQ(none.status, 0);
}

TEST_F(FoldersCliTest, EachFolderIsAnAlbumWithTheValuesItHasAlone) {
  for (const Strings& version : {Strings{}, Strings{"--ebu-r128"}}) {
    Strings args = {"--scan-replay-gain", Lib()};
    args.insert(args.end(), version.begin(), version.end());
    const RunResult whole = RunTagsmith(args);
    EXPECT_EQ(whole.err, kLoopPassedOver);
    EXPECT_EQ(whole.status, 0);
    std::string alone;
    for (const Strings& album : {Strings{Lib("A/01.flac"), Lib("A/02.flac")},
                                 Strings{Lib("B/CD1/01.flac")}, Strings{Lib("B/CD2/01.flac")}}) {
      Strings one = {"--scan-replay-gain", "--with-filename"};
      one.insert(one.end(), version.begin(), version.end());
      one.insert(one.end(), album.begin(), album.end());
      alone += RunTagsmith(one).out;
    }
    EXPECT_EQ(whole.out, alone) << ::testing::PrintToString(version);
    // On one thread as on all, to the bit.
    args.push_back("--threads=1");
    EXPECT_EQ(RunTagsmith(args).out, whole.out);
  }
  // Files named one by one stay one album, the folder's album beside them.
  const RunResult mixed = RunTagsmith(
      {"--add-replay-gain", "--ebu-r128", Lib("B/CD1/01.flac"), Lib("A"), Lib("B/CD2/01.flac")});
  EXPECT_EQ(mixed.err, "");
  EXPECT_EQ(mixed.status, 0);
  EXPECT_EQ(TagValue(Lib("B/CD1/01.flac"), "REPLAYGAIN_ALBUM_GAIN"),
            TagValue(Lib("B/CD2/01.flac"), "REPLAYGAIN_ALBUM_GAIN"));
  EXPECT_NE(TagValue(Lib("B/CD1/01.flac"), "REPLAYGAIN_ALBUM_GAIN"),
            TagValue(Lib("A/01.flac"), "REPLAYGAIN_ALBUM_GAIN"));
  EXPECT_EQ(TagValue(Lib("A/02.flac"), "REPLAYGAIN_ALBUM_GAIN"),
            TagValue(Lib("A/01.flac"), "REPLAYGAIN_ALBUM_GAIN"));
}

// The albums are analysed several at once, yet each one's messages and lines
// come in its turn, and a failed one stops no other.
TEST_F(FoldersCliTest, AnAlbumThatFailsToDecodeReportsInItsTurn) {
  const RunResult good = RunTagsmith({"--scan-replay-gain", "--ebu-r128", Lib()});
  DamageAudio(Lib("B/CD1/01.flac"));
  const RunResult r = RunTagsmith({"--scan-replay-gain", "--ebu-r128", Lib()});
  EXPECT_EQ(r.err,
            Lib("B/CD1/01.flac") + ": ERROR: during analysis (decoding file)\n" + kLoopPassedOver);
  EXPECT_EQ(r.status, 1);
  const std::string cd1 = Lib("B/CD1/01.flac") + ": ";
  const size_t at = good.out.find(cd1);
  ASSERT_NE(at, std::string::npos) << good.out;
  EXPECT_EQ(r.out, good.out.substr(0, at) + good.out.substr(good.out.find('\n', at) + 1));
}

TEST_F(FoldersCliTest, AFolderMixingRatesFailsAloneAsANamedAlbumDoes) {
  ASSERT_EQ(mkdir(Lib("Mixed").c_str(), 0755), 0);
  ASSERT_TRUE(EncodeSamples(Lib("Mixed/01.flac"), 44100, 2, 16, Tone(44100, -20, 1)));
  ASSERT_TRUE(EncodeSamples(Lib("Mixed/02.flac"), 48000, 2, 16, Tone(48000, -20, 1)));
  const FileSnapshot before = Snapshot(Lib("Mixed/01.flac"));
  const RunResult v1 = RunTagsmith({"--add-replay-gain", Lib()});
  EXPECT_EQ(v1.err,
            Lib("Mixed/02.flac") +
                ": ERROR: sample rate of 48000 Hz does not match previous files' 44100 Hz\n" +
                Lib("Mixed/01.flac") + ": ERROR: --add-replay-gain left out: " +
                Lib("Mixed/02.flac") + ", of the same album, failed\n" + kLoopPassedOver);
  EXPECT_EQ(v1.status, 1);
  EXPECT_EQ(Snapshot(Lib("Mixed/01.flac")), before);
  for (const std::string& name : Files()) {
    EXPECT_FALSE(std::isnan(TagValue(name, "REPLAYGAIN_ALBUM_GAIN"))) << name;
  }
  // ReplayGain 2.0 takes such an album.
  const RunResult v2 = RunTagsmith({"--add-replay-gain", "--ebu-r128", Lib("Mixed")});
  EXPECT_EQ(v2.err, "");
  EXPECT_EQ(v2.status, 0);
}

TEST_F(FoldersCliTest, SkipTaggedDecodesNoFileOfATaggedAlbum) {
  ASSERT_EQ(RunTagsmith({"--add-replay-gain", "--ebu-r128", Lib()}).status, 0);
  // A new album, and a tagged one whose audio no longer decodes.
  ASSERT_EQ(mkdir(Lib("C").c_str(), 0755), 0);
  ASSERT_TRUE(EncodeSamples(Lib("C/01.flac"), 44100, 2, 16, Tone(44100, -15, 1)));
  DamageAudio(Lib("A/02.flac"));
  const FileSnapshot damaged = Snapshot(Lib("A/02.flac"));
  const FileSnapshot tagged = Snapshot(Lib("B/CD1/01.flac"));

  const RunResult r = RunTagsmith({"--add-replay-gain", "--ebu-r128", "--skip-tagged", Lib()});
  EXPECT_EQ(r.err, std::string("3 of 4 albums skipped: their files have ReplayGain 2.0 tags "
                               "already\n") +
                       kLoopPassedOver);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(Lib("A/02.flac")), damaged);
  EXPECT_EQ(Snapshot(Lib("B/CD1/01.flac")), tagged);
  EXPECT_FALSE(std::isnan(TagValue(Lib("C/01.flac"), "REPLAYGAIN_TRACK_GAIN")));

  // The tags of 2.0 are not those of 1.0: that album is decoded, and fails.
  const RunResult v1 = RunTagsmith({"--scan-replay-gain", "--skip-tagged", Lib("A")});
  EXPECT_EQ(v1.err, Lib("A/02.flac") + ": ERROR: during analysis (decoding file)\n" +
                        Lib("A/01.flac") +
                        ": ERROR: --scan-replay-gain left out: " + Lib("A/02.flac") +
                        ", of the same album, failed\n"
                        "0 of 1 albums skipped: their files have ReplayGain 1.0 tags already\n");
  EXPECT_EQ(v1.status, 1);

  // An album one of whose files lacks a tag is analysed again.
  ASSERT_EQ(RunTagsmith({"--remove-tag=REPLAYGAIN_ALBUM_PEAK", Lib("A/01.flac")}).status, 0);
  const RunResult partly =
      RunTagsmith({"--scan-replay-gain", "--ebu-r128", "--skip-tagged", Lib("A")});
  EXPECT_EQ(partly.err, Lib("A/02.flac") + ": ERROR: during analysis (decoding file)\n" +
                            Lib("A/01.flac") +
                            ": ERROR: --scan-replay-gain left out: " + Lib("A/02.flac") +
                            ", of the same album, failed\n"
                            "0 of 1 albums skipped: their files have ReplayGain 2.0 tags already; "
                            "1 analysed again: 1 lacking a tag\n");
}

// An album is left out only when every file has every tag of the version,
// each as tagsmith writes it, and one album gain and peak: any other album
// is analysed again (its scan lines come), and the count says why.
TEST_F(FoldersCliTest, SkipTaggedAnalysesAgainWhatItCannotTrust) {
  ASSERT_EQ(mkdir(Lib("Other").c_str(), 0755), 0);
  ASSERT_TRUE(EncodeSamples(Lib("Other/01.flac"), 44100, 2, 16, Tone(44100, -6, 1)));
  const struct {
    const char* name;
    bool r128;
    Strings edit;  // on A/01.flac
    const char* reason;
  } kCases[] = {
      {"garbage gain",
       true,
       {"--remove-tag=REPLAYGAIN_TRACK_GAIN", "--set-tag=REPLAYGAIN_TRACK_GAIN=garbage"},
       "with a value tagsmith does not write"},
      {"empty album peak",
       true,
       {"--remove-tag=REPLAYGAIN_ALBUM_PEAK", "--set-tag=REPLAYGAIN_ALBUM_PEAK="},
       "with a value tagsmith does not write"},
      {"reference without a number",
       true,
       {"--remove-tag=REPLAYGAIN_REFERENCE_LOUDNESS",
        "--set-tag=REPLAYGAIN_REFERENCE_LOUDNESS=LUFS"},
       "with a value tagsmith does not write"},
      {"range missing", true, {"--remove-tag=REPLAYGAIN_ALBUM_RANGE"}, "lacking a tag"},
      {"gain twice", true, {"--set-tag=replaygain_track_gain=-3.00 dB"}, "lacking a tag"},
      {"another album gain",
       true,
       {"--remove-tag=REPLAYGAIN_ALBUM_GAIN", "--set-tag=REPLAYGAIN_ALBUM_GAIN=99.00 dB"},
       "whose files differ in album gain or peak"},
      {"1.0 gain without its sign",
       false,
       {"--remove-tag=REPLAYGAIN_TRACK_GAIN", "--set-tag=REPLAYGAIN_TRACK_GAIN=9.14 dB"},
       "with a value tagsmith does not write"},
      {"1.0 peak of six decimals",
       false,
       {"--remove-tag=REPLAYGAIN_ALBUM_PEAK", "--set-tag=REPLAYGAIN_ALBUM_PEAK=0.500000"},
       "with a value tagsmith does not write"},
      {"1.0 reference missing",
       false,
       {"--remove-tag=REPLAYGAIN_REFERENCE_LOUDNESS"},
       "lacking a tag"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Strings tag = {"--add-replay-gain", Lib("A")};
    Strings scan = {"--scan-replay-gain", "--skip-tagged", Lib("A")};
    if (c.r128) {
      tag.insert(tag.begin(), "--ebu-r128");
      scan.insert(scan.begin(), "--ebu-r128");
    }
    ASSERT_EQ(RunTagsmith(tag).status, 0);
    ASSERT_EQ(RunTagsmith(scan).out, "");  // complete: skipped
    Strings edit = c.edit;
    edit.push_back(Lib("A/01.flac"));
    ASSERT_EQ(RunTagsmith(edit).status, 0);
    const RunResult r = RunTagsmith(scan);
    EXPECT_EQ(r.err, std::string("0 of 1 albums skipped: their files have ReplayGain ") +
                         (c.r128 ? "2.0" : "1.0") + " tags already; 1 analysed again: 1 " +
                         c.reason + "\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_EQ(r.status, 0);
  }

  // A tagged track moved in from another album keeps that album's gain: the
  // album is analysed again, and gets one gain for all three files.
  ASSERT_EQ(RunTagsmith({"--add-replay-gain", "--ebu-r128", Lib("A")}).status, 0);
  ASSERT_EQ(RunTagsmith({"--add-replay-gain", "--ebu-r128", Lib("Other")}).status, 0);
  ASSERT_EQ(rename(Lib("Other/01.flac").c_str(), Lib("A/03.flac").c_str()), 0);
  const RunResult moved =
      RunTagsmith({"--add-replay-gain", "--ebu-r128", "--skip-tagged", Lib("A")});
  EXPECT_EQ(moved.err,
            "0 of 1 albums skipped: their files have ReplayGain 2.0 tags already; "
            "1 analysed again: 1 whose files differ in album gain or peak\n");
  EXPECT_EQ(TagValue(Lib("A/03.flac"), "REPLAYGAIN_ALBUM_GAIN"),
            TagValue(Lib("A/01.flac"), "REPLAYGAIN_ALBUM_GAIN"));
  // Analysed now, the album is left out the next time.
  EXPECT_EQ(RunTagsmith({"--scan-replay-gain", "--ebu-r128", "--skip-tagged", Lib("A")}).err,
            "1 of 1 albums skipped: their files have ReplayGain 2.0 tags already\n");
}

TEST_F(FoldersCliTest, ClippingLimitIsMetByEveryLoweredGainAndReported) {
  // Quiet tracks with a loud burst: a positive gain would clip them. The
  // third track is quiet throughout and keeps its gain.
  ASSERT_EQ(mkdir(Lib("Loud").c_str(), 0755), 0);
  const std::string t1 = Lib("Loud/1.flac"), t2 = Lib("Loud/2.flac"), t3 = Lib("Loud/3.flac");
  ASSERT_TRUE(EncodeSamples(t1, 44100, 2, 16, Tone(44100, -25, 2, -0.5)));
  ASSERT_TRUE(EncodeSamples(t2, 44100, 2, 16, Tone(44100, -30, 2, -4)));
  ASSERT_TRUE(EncodeSamples(t3, 44100, 2, 16, Tone(44100, -40, 2)));
  const struct {
    Strings args;
    double limit;
    const char* unit;
    const char* peak;  // the peak tag's decimals
  } kCases[] = {
      {{"--avoid-clipping"}, -1.0, "dBFS", "8"},
      {{"--clip-limit=-3", "--ebu-r128"}, -3.0, "dBTP", "6"},
      {{"--ebu-r128", "--avoid-clipping"}, -1.0, "dBTP", "6"},
  };
  for (const auto& c : kCases) {
    Strings args = {"--add-replay-gain", Lib("Loud")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunTagsmith(args);
    const std::string number = "[+-][0-9]+\\.[0-9]{2}";
    char limit[32];
    snprintf(limit, sizeof limit, "%.2f", c.limit);
    const std::string tail =
        " dB to keep its peak at or under " + std::string(limit) + " " + c.unit + "\n";
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex(t1 + ": WARNING: track gain lowered from " + number + " dB to " + number +
                          tail + t2 + ": WARNING: track gain lowered from " + number + " dB to " +
                          number + tail + Lib("Loud") + ": WARNING: album gain lowered from " +
                          number + " dB to " + number + tail)))
        << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.status, 0);
    // Stored, each lowered gain brings its peak to the limit, within the
    // 0.01 dB step of the tags (and the rounding of the stored peak).
    for (const auto& [name, kind] :
         {std::pair(t1, "TRACK"), std::pair(t2, "TRACK"), std::pair(t1, "ALBUM")}) {
      const double after =
          TagValue(name, std::string("REPLAYGAIN_") + kind + "_GAIN") +
          20 * std::log10(TagValue(name, std::string("REPLAYGAIN_") + kind + "_PEAK"));
      EXPECT_LE(after, c.limit + 1e-5) << name << kind << ::testing::PrintToString(c.args);
      EXPECT_GT(after, c.limit - 0.01 - 1e-5) << name << kind << ::testing::PrintToString(c.args);
    }
    const double quiet = TagValue(t3, "REPLAYGAIN_TRACK_GAIN") +
                         20 * std::log10(TagValue(t3, "REPLAYGAIN_TRACK_PEAK"));
    EXPECT_LT(quiet, c.limit - 0.5);
  }
  // Files named one by one: their album has no folder to name.
  const RunResult named = RunTagsmith({"--scan-replay-gain", "--avoid-clipping", t3, t1});
  EXPECT_TRUE(std::regex_search(named.err, std::regex("\nWARNING: album gain lowered from ")))
      << named.err;
}

TEST_F(FoldersCliTest, LibrarySwitchesWithoutReplayGainAreUsageErrors) {
  const FileSnapshot before = Snapshot(Lib("A/01.flac"));
  for (const Strings& args :
       {Strings{"--skip-tagged", "--show-md5sum"}, Strings{"--avoid-clipping", "--list"},
        Strings{"--clip-limit=-2", "--remove-all-tags"}}) {
    Strings full = args;
    full.push_back(Lib());
    const RunResult r = RunTagsmith(full);
    const std::string name =
        args[0] == "--skip-tagged" ? "--skip-tagged" : "--avoid-clipping and --clip-limit";
    EXPECT_EQ(r.err.rfind("ERROR: " + name +
                              " may only be used with --add-replay-gain or --scan-replay-gain\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.status, 1);
  }
  // --threads caps any run.
  EXPECT_EQ(RunTagsmith({"--threads=2", "--show-md5sum", Lib()}).status, 0);
  EXPECT_EQ(Snapshot(Lib("A/01.flac")), before);
}

// With --json each folder's album has its object, named by its folder, and
// each file its values: those of its folder run alone. A folder that fails
// its check marks the file it stopped at and its own album, no other.
TEST_F(FoldersCliTest, JsonGivesEachFolderAlbumItsObjectAndEachFileItsValues) {
  ASSERT_EQ(mkdir(Lib("Mixed").c_str(), 0755), 0);
  ASSERT_TRUE(EncodeSamples(Lib("Mixed/01.flac"), 44100, 2, 16, Tone(44100, -20, 1)));
  ASSERT_TRUE(EncodeSamples(Lib("Mixed/02.flac"), 48000, 2, 16, Tone(48000, -20, 1)));
  const std::string single = dir_.File("single.flac");
  ASSERT_TRUE(EncodeSamples(single, 44100, 2, 16, Tone(44100, -15, 1)));
  for (const char* version : {"1.0", "2.0"}) {
    Strings args = {"--json", "--scan-replay-gain", Lib(), single};
    if (version == std::string("2.0")) args.insert(args.begin(), "--ebu-r128");
    const RunResult r = RunTagsmith(args);
    EXPECT_EQ(r.status, version == std::string("1.0") ? 1 : 0) << version;
    const std::vector<nlohmann::json> lines = ParseJsonLines(r.out);
    for (const nlohmann::json& line : lines) EXPECT_EQ(SchemaErrors(line), "") << line.dump();
    // Seven files, then the albums in the order of their first files.
    ASSERT_EQ(lines.size(), 7u + 5u) << r.out;
    const Strings folders = {Lib("A"), Lib("B/CD1"), Lib("B/CD2"), Lib("Mixed"), ""};
    for (size_t a = 0; a < folders.size(); ++a) {
      const nlohmann::json& album = lines[7 + a];
      EXPECT_EQ(album["kind"], "album") << version;
      EXPECT_EQ(album.value("folder", ""), folders[a]) << version;
      const bool fails = version == std::string("1.0") && folders[a] == Lib("Mixed");
      EXPECT_EQ(album["status"], fails ? "failed" : "ok") << version << " " << folders[a];
      if (fails) continue;
      // The values of the album and its files are those of a run of its own.
      const std::string alone_arg = folders[a].empty() ? single : folders[a];
      Strings alone_args = args;
      alone_args.erase(alone_args.end() - 2, alone_args.end());
      alone_args.push_back(alone_arg);
      const std::vector<nlohmann::json> alone = ParseJsonLines(RunTagsmith(alone_args).out);
      ASSERT_FALSE(alone.empty()) << alone_arg;
      EXPECT_EQ(album["replay_gain"], alone.back()["replay_gain"]) << version << " " << alone_arg;
      for (size_t f = 0; f + 1 < alone.size(); ++f) {
        bool found = false;
        for (size_t i = 0; i < 7; ++i) {
          if (lines[i]["file"] != alone[f]["file"]) continue;
          found = true;
          EXPECT_EQ(lines[i]["replay_gain"], alone[f]["replay_gain"]) << version << " " << i;
        }
        EXPECT_TRUE(found) << alone[f]["file"];
      }
    }
    // The mixed folder's second file is the one 1.0 refuses, with its own
    // message, and its first is left out.
    for (size_t i = 0; i < 7; ++i) {
      const bool mixed =
          version == std::string("1.0") &&
          (lines[i]["file"] == Lib("Mixed/01.flac") || lines[i]["file"] == Lib("Mixed/02.flac"));
      EXPECT_EQ(lines[i]["status"], mixed ? "failed" : "ok") << version << " " << lines[i]["file"];
      EXPECT_EQ(lines[i].contains("messages"), mixed) << version << " " << lines[i]["file"];
    }
  }
}

}  // namespace

namespace {

std::string Repeat(const std::string& name, const std::string& first) {
  return name + ": WARNING: already in the run as " + first +
         "; each file is taken once, in its first place\n";
}

}  // namespace

// One file in two places of a run (named beside its folder, a folder given
// twice, a link inside the album) is analysed once, in the album of its
// first place, and its later places are named.
TEST_F(FoldersCliTest, EachFileIsTakenOnceInItsFirstPlace) {
  RunOptions in_dir;
  in_dir.cwd = dir_.path();
  const RunResult alone = RunTagsmith({"--scan-replay-gain", "--ebu-r128", "lib/A"}, in_dir);
  ASSERT_EQ(alone.status, 0) << alone.err;
  ASSERT_EQ(symlink("01.flac", Lib("A/link.flac").c_str()), 0);
  ASSERT_EQ(link(Lib("A/02.flac").c_str(), dir_.File("hard.flac").c_str()), 0);
  const struct {
    Strings files;
    std::string warnings;
  } kCases[] = {
      {{"lib/A", "lib/A/02.flac"},
       Repeat("lib/A/link.flac", "lib/A/01.flac") + Repeat("lib/A/02.flac", "lib/A/02.flac")},
      {{"lib/A", "./lib/A/", "hard.flac"},
       Repeat("lib/A/link.flac", "lib/A/01.flac") + Repeat("./lib/A/01.flac", "lib/A/01.flac") +
           Repeat("./lib/A/02.flac", "lib/A/02.flac") +
           Repeat("./lib/A/link.flac", "lib/A/01.flac") + Repeat("hard.flac", "lib/A/02.flac")},
  };
  for (const auto& c : kCases) {
    Strings args = {"--scan-replay-gain", "--ebu-r128"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const RunResult r = RunTagsmith(args, in_dir);
    EXPECT_EQ(r.out, alone.out) << ::testing::PrintToString(c.files);
    EXPECT_EQ(r.err, c.warnings) << ::testing::PrintToString(c.files);
    EXPECT_EQ(r.status, 0);
  }
  // Named first, the file is an album of its own, and the folder's album
  // goes on without it.
  const RunResult first =
      RunTagsmith({"--add-replay-gain", "--ebu-r128", "lib/A/02.flac", "lib/A"}, in_dir);
  EXPECT_EQ(first.err,
            Repeat("lib/A/02.flac", "lib/A/02.flac") + Repeat("lib/A/link.flac", "lib/A/01.flac"));
  EXPECT_EQ(TagValue(Lib("A/02.flac"), "REPLAYGAIN_ALBUM_GAIN"),
            TagValue(Lib("A/02.flac"), "REPLAYGAIN_TRACK_GAIN"));
  EXPECT_EQ(TagValue(Lib("A/01.flac"), "REPLAYGAIN_ALBUM_GAIN"),
            TagValue(Lib("A/01.flac"), "REPLAYGAIN_TRACK_GAIN"));
  // Every kind of run takes the file once.
  const RunResult set = RunTagsmith({"--set-tag=SEEN=1", "lib/A/01.flac", "lib/A"}, in_dir);
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(FirstCommentEntries(Lib("A/01.flac")).back(), "SEEN=1");
  EXPECT_EQ(FirstCommentEntries(Lib("A/01.flac")).size(),
            FirstCommentEntries(Lib("A/02.flac")).size());
  const RunResult check = RunTagsmith({"--check", "lib/A", "lib/A/01.flac"}, in_dir);
  EXPECT_EQ(check.out, "lib/A/01.flac: ok\nlib/A/02.flac: ok\n");
  // With --json each later place has its object, first, with its warning.
  for (const char* operation : {"--show-sample-rate", "--scan-replay-gain", "--check"}) {
    const RunResult json = RunTagsmith({"--json", operation, "lib/A", "lib/A/02.flac"}, in_dir);
    EXPECT_EQ(json.status, 0) << operation;
    const std::vector<nlohmann::json> lines = ParseJsonLines(json.out);
    ASSERT_GE(lines.size(), 4u) << json.out;
    for (const nlohmann::json& line : lines) EXPECT_EQ(SchemaErrors(line), "") << line.dump();
    const std::pair<const char*, const char*> kRepeats[] = {{"lib/A/link.flac", "lib/A/01.flac"},
                                                            {"lib/A/02.flac", "lib/A/02.flac"}};
    for (size_t i = 0; i < 2; ++i) {
      const auto [name, first_place] = kRepeats[i];
      EXPECT_EQ(lines[i]["file"], name) << operation;
      EXPECT_EQ(lines[i]["status"], "ok") << operation;
      std::string warning = Repeat(name, first_place);
      warning.pop_back();
      EXPECT_EQ(lines[i]["messages"], nlohmann::json::array({warning})) << operation;
    }
    EXPECT_EQ(lines[2]["file"], "lib/A/01.flac") << operation;
    EXPECT_EQ(lines[3]["file"], "lib/A/02.flac") << operation;
  }
}

// A file named twice is taken once, but two names were given: its lines
// keep the file-name prefix that a run of two names has always had.
TEST_F(FoldersCliTest, AFileNamedTwiceKeepsTheFileNamePrefix) {
  RunOptions in_dir;
  in_dir.cwd = dir_.path();
  ASSERT_EQ(link(Lib("A/01.flac").c_str(), dir_.File("hard.flac").c_str()), 0);
  const struct {
    Strings files;
    std::string out;
  } kCases[] = {
      {{"lib/A/01.flac", "lib/A/01.flac"}, "lib/A/01.flac:2\n"},
      {{"lib/A/01.flac", "hard.flac"}, "lib/A/01.flac:2\n"},
      {{"lib/A/01.flac"}, "2\n"},
  };
  for (const auto& c : kCases) {
    Strings args = {"--show-channels"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const RunResult r = RunTagsmith(args, in_dir);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.files);
    EXPECT_EQ(r.status, 0);
  }
}

// A link to a file is that file, wherever the file lies; a link to a
// folder is not walked, and the run ends by saying how many were passed over.
TEST_F(FoldersCliTest, LinksToFilesAreTheFilesAndLinksToFoldersArePassedOver) {
  const TempDir outside;
  ASSERT_TRUE(EncodeSamples(outside.File("far.flac"), 44100, 2, 16, Tone(44100, -12, 1)));
  ASSERT_EQ(symlink(outside.File("far.flac").c_str(), Lib("A/far.flac").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), Lib("A/elsewhere").c_str()), 0);
  ASSERT_EQ(symlink("../B", Lib("A/B.flac").c_str()), 0);
  const std::string passed =
      "2 symbolic links to folders passed over: a folder walk follows links to files only\n";
  const RunResult scan = RunTagsmith({"--scan-replay-gain", Lib("A")});
  EXPECT_EQ(scan.err, passed);
  EXPECT_EQ(scan.status, 0);
  // The album of the folder holding the link, as when its files are named.
  EXPECT_EQ(scan.out, RunTagsmith({"--scan-replay-gain", Lib("A/01.flac"), Lib("A/02.flac"),
                                   Lib("A/far.flac")})
                          .out);
  const RunResult set = RunTagsmith({"--set-tag=FAR=1", Lib("A")});
  EXPECT_EQ(set.err, passed);
  EXPECT_EQ(FirstCommentEntries(outside.File("far.flac")).back(), "FAR=1");
  // The files of B are reached by B's own name only.
  EXPECT_EQ(FirstCommentEntries(Lib("B/CD1/01.flac")).size(), 0u);
}

// Ogg files that start no FLAC stream sit beside the FLAC files of a library:
// a walk passes them over and says how many it did. Named, one is an error.
TEST_F(FoldersCliTest, OggFilesWithoutAFlacStreamArePassedOverInAWalk) {
  ASSERT_EQ(mkdir(Lib("Ogg").c_str(), 0755), 0);
  AudioSpec spec;
  spec.ogg = true;
  ASSERT_TRUE(MakeFlacFile(Lib("Ogg/flac.oga"), spec));
  const struct {
    const char* name;
    std::string header;
  } kOthers[] = {
      {"vorbis.ogg", std::string("\x01vorbis", 7) + std::string(23, '\1')},
      {"opus.oga", std::string("OpusHead", 8) + std::string(11, '\1')},
      {"theora.ogg", std::string("\x80theora", 7) + std::string(35, '\1')},
      {"speex.ogg", std::string("Speex   ", 8) + std::string(72, '\1')},
  };
  for (const auto& other : kOthers) {
    WriteFile(Lib(std::string("Ogg/") + other.name), MakeOggStream(3, {other.header, "tags"}));
  }
  const std::string passed = "4 Ogg files passed over: they have no FLAC stream at their start\n";
  const RunResult show = RunTagsmith({"--show-sample-rate", Lib("Ogg")});
  EXPECT_EQ(show.out, "44100\n");
  EXPECT_EQ(show.err, passed);
  EXPECT_EQ(show.status, 0);
  const RunResult check = RunTagsmith({"--check", Lib("Ogg")});
  EXPECT_EQ(check.out, Lib("Ogg/flac.oga") + ": ok\n");
  EXPECT_EQ(check.err, "1 file checked: 1 ok, 0 with warnings, 0 damaged\n" + passed);
  EXPECT_EQ(check.status, 0);
  const RunResult gain = RunTagsmith({"--add-replay-gain", Lib("Ogg")});
  EXPECT_EQ(gain.err, passed);
  EXPECT_EQ(gain.status, 0);
  // A file that is no Ogg at all, though named so, is no such file.
  WriteFile(Lib("Ogg/text.ogg"), "not audio\n");
  const RunResult text = RunTagsmith({"--show-sample-rate", Lib("Ogg")});
  EXPECT_EQ(text.err.rfind(Lib("Ogg/text.ogg") + ": ERROR: reading metadata", 0), 0u) << text.err;
  EXPECT_TRUE(text.err.ends_with("\n" + passed)) << text.err;
  EXPECT_EQ(text.status, 1);
  const RunResult named = RunTagsmith({"--show-sample-rate", Lib("Ogg/vorbis.ogg")});
  EXPECT_EQ(named.err.rfind(Lib("Ogg/vorbis.ogg") + ": ERROR: reading metadata", 0), 0u);
  EXPECT_EQ(named.status, 1);
  // With --json each file passed over has its object too, first, in the
  // walk's order, and says why; with ReplayGain as without.
  std::remove(Lib("Ogg/text.ogg").c_str());
  for (const char* operation : {"--show-sample-rate", "--add-replay-gain"}) {
    const RunResult json = RunTagsmith({"--json", operation, Lib("Ogg")});
    EXPECT_EQ(json.err, passed);
    EXPECT_EQ(json.status, 0);
    const std::vector<nlohmann::json> lines = ParseJsonLines(json.out);
    ASSERT_GE(lines.size(), 5u) << json.out;
    for (const nlohmann::json& line : lines) EXPECT_EQ(SchemaErrors(line), "") << line.dump();
    const char* kWalkOrder[] = {"opus.oga", "speex.ogg", "theora.ogg", "vorbis.ogg"};
    for (size_t i = 0; i < 4; ++i) {
      const std::string name = Lib("Ogg/") + kWalkOrder[i];
      EXPECT_EQ(lines[i],
                nlohmann::json::parse(nlohmann::json({{"kind", "file"},
                                                      {"file", name},
                                                      {"status", "ok"},
                                                      {"messages",
                                                       {name + ": passed over: it has no "
                                                               "FLAC stream at its start"}}})
                                          .dump()))
          << operation;
    }
    EXPECT_EQ(lines[4]["file"], Lib("Ogg/flac.oga"));
  }
}

// The walk comes before the checks that count files, as it always has: the
// one-file rules count what the folders hold, in their place among the
// messages.
TEST_F(FoldersCliTest, TheRulesThatCountFilesCountWhatTheFoldersHold) {
  const Strings options = {"--import-cuesheet-from=x.cue", "--block-type=STREAMINFO",
                           "--except-block-type=PADDING"};
  Strings two = options;
  two.push_back(Lib("A"));
  const RunResult r = RunTagsmith(two);
  EXPECT_EQ(
      r.err.rfind("ERROR: you may only specify one FLAC file when using "
                  "'--import-cuesheet-from'\n"
                  "ERROR: you may not specify both '--block-type' and '--except-block-type'\n",
                  0),
      0u)
      << r.err;
  EXPECT_EQ(r.status, 1);
  Strings one = options;
  one.push_back(Lib("B/CD1"));
  EXPECT_EQ(RunTagsmith(one).err.rfind("ERROR: you may not specify both", 0), 0u);
}

// A file that fails the run's other operations keeps its album from
// ReplayGain, whose values would leave it out; every other album goes on
// and is tagged as when run alone, and the files left without values are
// named.
TEST_F(FoldersCliTest, AFailedFileKeepsOnlyItsOwnAlbumFromReplayGain) {
  ASSERT_EQ(mkdir(Lib("Bad").c_str(), 0755), 0);
  ASSERT_TRUE(EncodeSamples(Lib("Bad/01.flac"), 44100, 2, 16, Tone(44100, -20, 1)));
  WriteFile(Lib("Bad/02.flac"), "not FLAC at all");
  ASSERT_EQ(mkdir(dir_.File("solo").c_str(), 0755), 0);
  for (const char* track : {"01.flac", "02.flac"}) {
    WriteFile(dir_.File("solo/") + track, ReadFile(Lib("A/") + track));
  }
  const Strings operations = {"--set-tag=X=1", "--add-replay-gain", "--ebu-r128"};
  Strings solo = operations;
  solo.push_back(dir_.File("solo"));
  ASSERT_EQ(RunTagsmith(solo).status, 0);
  Strings whole = operations;
  whole.push_back(Lib());
  const RunResult r = RunTagsmith(whole);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(Lib("Bad/02.flac") + ": ERROR: reading metadata", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with(Lib("Bad/01.flac") +
                              ": ERROR: --add-replay-gain left out: " + Lib("Bad/02.flac") +
                              ", of the same album, failed\n" + kLoopPassedOver))
      << r.err;
  for (const char* track : {"01.flac", "02.flac"}) {
    EXPECT_EQ(FirstCommentEntries(Lib("A/") + track),
              FirstCommentEntries(dir_.File("solo/") + track))
        << track;
  }
  EXPECT_FALSE(std::isnan(TagValue(Lib("B/CD2/01.flac"), "REPLAYGAIN_ALBUM_GAIN")));
  EXPECT_EQ(FirstCommentEntries(Lib("Bad/01.flac")), Strings{"X=1"});

  // With --json the file left out is failed, with the reason in its object.
  Strings json = {"--json", "--scan-replay-gain", Lib()};
  const std::vector<nlohmann::json> lines = ParseJsonLines(RunTagsmith(json).out);
  size_t files = 0;
  for (const nlohmann::json& line : lines) {
    if (line["kind"] != "file") continue;
    ++files;
    const bool bad = line["file"].get<std::string>().starts_with(Lib("Bad/"));
    EXPECT_EQ(line["status"], bad ? "failed" : "ok") << line.dump();
    if (line["file"] == Lib("Bad/01.flac")) {
      EXPECT_EQ(
          line["messages"],
          nlohmann::json::array({Lib("Bad/01.flac") + ": ERROR: --scan-replay-gain left out: " +
                                 Lib("Bad/02.flac") + ", of the same album, failed"}));
    }
  }
  EXPECT_EQ(files, 6u);
}
