/*
 * Runs ApplyReplayGain() on small FLAC files generated in a temporary folder and checks what it
 * returns, prints and leaves in the files; two tests call the tag helpers
 * RemoveReplayGainEntries() and AppendNumericTag() directly on blocks in memory. Most tests follow
 * one path: the fixture's Make() encodes a file, Apply() runs the operation with both output
 * streams captured, and Comments() or Snapshot() then reads the file back. Locale and effective
 * user belong to the whole process, so a test that changes either puts it back before the
 * assertions that could end it early.
 */
#include "replaygain/replaygain_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/test_locales.h"
#include "support/unprivileged_dir.h"

namespace {

// The result of one run with its two output streams kept apart, so that a test can require exact
// text on one and silence on the other.
struct Outcome {
  bool ok = false;
  std::string out;
  std::string err;
};

// The times are taken for every name before the run opens any file, index for index with names as
// ApplyReplayGain() expects, but they are handed over only with preserve; otherwise the run gets
// null and restores nothing.
Outcome Apply(const std::vector<std::string>& names, bool scan_only, bool preserve = false) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome outcome;
  std::vector<FileTimes> kept_times;
  for (const std::string& name : names) kept_times.push_back(TakeFileTimes(name.c_str()));
  outcome.ok = ApplyReplayGain(names, preserve ? &kept_times : nullptr, scan_only);
  fflush(stdout);
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

std::vector<std::string> Comments(const std::string& path) {
  return FirstCommentEntries(path);
}

// A tone whose samples are exact multiples of 2^(bits_per_sample - 8), so
// that 8-, 16- and 24-bit files of it carry the same signal.
std::vector<int32_t> ScaledTone(unsigned bits_per_sample, unsigned channels, size_t frames,
                                unsigned rate) {
  // Samples are interleaved by frame. Channel 0 carries 700 Hz and channel 1 carries 1000 Hz, so
  // the channels differ, and both share a 5000 Hz part.
  std::vector<int32_t> samples;
  for (size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      // The amplitudes add up to at most 120, which fits a signed 8-bit sample (up to 127) without
      // clipping.
      const double v = 100.0 * std::sin(2 * M_PI * (700.0 + 300.0 * c) * i / rate) +
                       20.0 * std::sin(2 * M_PI * 5000.0 * i / rate);
      // Rounding comes before scaling: every depth gets the same 8-bit integer, shifted by 0, 8 or
      // 16 bits. Rounding after scaling would give the deeper files finer steps and so a slightly
      // different signal.
      samples.push_back(static_cast<int32_t>(std::lround(v)) << (bits_per_sample - 8));
    }
  }
  return samples;
}

// Switches to a locale with a decimal comma. False when that is not possible
// here.
bool SetCommaLocale() {
  // LOCPATH has to be set before setlocale(), which looks there for the compiled locale. On
  // success the whole process uses the comma until the caller sets "C" again.
  const std::string path = CompiledLocalePath("de_DE", "UTF-8");
  if (path.empty()) return false;
  setenv("LOCPATH", path.c_str(), 1);
  return setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

// Each test gets its own folder and its own copy of spec_, which it can vary by copying before it
// calls Make().
class ReplayGainOpsTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void; the path is returned even when encoding failed.
  std::string Make(const std::string& name, const AudioSpec& spec) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(MakeFlacFile(path, spec));
    return path;
  }
  std::string Make(const std::string& name) { return Make(name, spec_); }

  TempDir dir_;
  // 44100 samples are one second at the default rate. The messages expected below show the other
  // defaults: 44100 Hz, 16 bits and 2 channels.
  AudioSpec spec_ = [] {
    AudioSpec spec;
    spec.total_samples = 44100;
    return spec;
  }();
};

// Follows the order of AlbumRun::Run(): all files are read, then all formats are checked, and only
// then is anything decoded. Each case expects the message of the earliest step that fails and no
// other.
TEST_F(ReplayGainOpsTest, ChecksEveryFileBeforeDecodingAny) {
  AudioSpec rate48 = spec_, bps24 = spec_, mono = spec_, six = spec_, odd_rate = spec_;
  rate48.sample_rate = 48000;
  bps24.bits_per_sample = 24;
  mono.channels = 1;
  six.channels = 6;
  odd_rate.sample_rate = 44101;
  const std::string a = Make("a.flac");
  // Undecodable, but its STREAMINFO is fine: no check may decode it.
  const std::string broken = Make("broken.flac");
  std::string bytes = ReadFile(broken);
  // Inverting 64 bytes in the middle of the file damages the audio but leaves the metadata at the
  // front readable.
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = ~bytes[i];
  WriteFile(broken, bytes);
  const std::string b48 = Make("b48.flac", rate48), b24 = Make("b24.flac", bps24);
  const std::string m = Make("m.flac", mono), s6 = Make("s6.flac", six);
  const std::string odd = Make("odd.flac", odd_rate), missing = dir_.File("missing.flac");
  // The broken file sits in front of or between good ones, so a format message alone proves that
  // it was not decoded; only in the last case, where the formats agree, does its decoding error
  // appear. With the missing file, Read() fails and Check() is never reached, so the 48000 Hz file
  // after it goes unmentioned. The six-channel file comes first, where there is no earlier format
  // to differ from, and so meets the channel limit itself.
  const struct {
    std::vector<std::string> names;
    std::string err;
  } kCases[] = {
      {{broken, b48},
       b48 + ": ERROR: sample rate of 48000 Hz does not match previous files' 44100 Hz\n"},
      {{a, broken, b24},
       b24 + ": ERROR: resolution of 24 bps does not match previous files' 16 bps\n"},
      {{a, m}, m + ": ERROR: # channels (1) does not match previous files' (2)\n"},
      {{s6, a}, s6 + ": ERROR: # of channels (6) is not supported, must be 1 or 2\n"},
      {{odd}, odd + ": ERROR: sample rate of 44101 Hz is not supported\n"},
      {{a, missing, b48},
       missing + ": ERROR: reading metadata, status = "
                 "\"FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE\"\n\nThe FLAC file could not be "
                 "opened.  Most likely the file does not exist\nor is not readable.\n"},
      {{broken, a}, broken + ": ERROR: during analysis (decoding file)\n"},
  };
  for (const auto& c : kCases) {
    std::vector<FileSnapshot> before;
    for (const std::string& name : c.names) before.push_back(Snapshot(name));
    // Both modes must fail alike, since scanning and storing part ways only in StoreEach(), after
    // all these failures. Scan lines are printed there too, hence the empty stdout.
    for (bool scan_only : {false, true}) {
      const Outcome outcome = Apply(c.names, scan_only);
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.err, c.err);
      EXPECT_EQ(outcome.out, "");
    }
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(Snapshot(c.names[i]), before[i]);
  }
}

TEST_F(ReplayGainOpsTest, ScanPrintsOneLinePerFileAndTouchesNothing) {
  AudioSpec quiet = spec_;
  quiet.amplitude = 0.05;
  const std::string a = Make("a.flac"), b = Make("b.flac", quiet);
  const FileSnapshot before_a = Snapshot(a), before_b = Snapshot(b);
  const Outcome single = Apply({a}, true);
  ASSERT_TRUE(single.ok) << single.err;
  float album_gain, album_peak, track_gain, track_peak;
  // The path is skipped by its length instead of being parsed, as it may hold any characters. The
  // values come in the order album gain, album peak, track gain, track peak.
  ASSERT_EQ(sscanf(single.out.c_str() + a.size(), ": %f %f %f %f\n", &album_gain, &album_peak,
                   &track_gain, &track_peak),
            4)
      << single.out;
  // An album of one file has the same gain and peak as its track.
  EXPECT_EQ(album_gain, track_gain);
  EXPECT_EQ(album_peak, track_peak);
  char line[512];
  snprintf(line, sizeof line, "%s: %f %f %f %f\n", a.c_str(), album_gain, album_peak, track_gain,
           track_peak);
  // Printing the parsed values again has to rebuild the entire output, so nothing may stand
  // before, after or between the fields.
  EXPECT_EQ(single.out, line);

  const Outcome both = Apply({a, b}, true);
  ASSERT_TRUE(both.ok) << both.err;
  EXPECT_EQ(both.err, "");
  // The start of the second line. Without a newline, npos + 1 wraps to 0 and the comparison with
  // b's name fails as it should.
  const size_t split = both.out.find('\n') + 1;
  EXPECT_EQ(both.out.compare(0, a.size() + 2, a + ": "), 0) << both.out;
  EXPECT_EQ(both.out.compare(split, b.size() + 2, b + ": "), 0) << both.out;
  EXPECT_EQ(Snapshot(a), before_a);
  EXPECT_EQ(Snapshot(b), before_b);
}

// The scan line goes through plain fprintf() and takes the process's decimal comma, while
// AppendNumericTag() switches its thread to the "C" locale, so the stored tags keep the point.
TEST_F(ReplayGainOpsTest, ScanFollowsTheLocaleAndTagsDoNot) {
  const std::string a = Make("a.flac");
  if (!SetCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
  const Outcome scan = Apply({a}, true);
  const Outcome add = Apply({a}, false);
  // Put back before the first ASSERT, which could leave the test and pass the comma on to later
  // ones.
  setlocale(LC_ALL, "C");
  EXPECT_NE(scan.out.find(','), std::string::npos) << scan.out;
  ASSERT_TRUE(add.ok);
  const std::vector<std::string> tags = Comments(a);
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(tags[0], "REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB");
  for (const std::string& tag : tags) EXPECT_EQ(tag.find(','), std::string::npos) << tag;
}

TEST_F(ReplayGainOpsTest, AddingTwiceLeavesOneOfEachNameAtTheEnd) {
  const std::string a = Make("a.flac");
  ASSERT_TRUE(EditChain(a, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    while (FLAC__metadata_iterator_get_block_type(it.get()) != FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      // At the last block the iterator cannot advance, so the assertion also keeps a file without
      // comments from looping forever.
      ASSERT_TRUE(FLAC__metadata_iterator_next(it.get()));
    }
    // Three old entries in differing letter case stand among two ordinary ones. Replacing them
    // gives 2 + 5 = 7 entries, with the ordinary ones first and in their old order.
    BlockPtr comments = MakeVorbisCommentBlock({"TITLE=One", "replaygain_track_gain=+1.00 dB",
                                                "ARTIST=Someone", "Replaygain_Album_Peak=0.5",
                                                "REPLAYGAIN_REFERENCE_LOUDNESS=83.0 dB"});
    // The chain owns the block once it is set, hence release(): freeing it here as well would be a
    // double free.
    ASSERT_TRUE(FLAC__metadata_iterator_set_block(it.get(), comments.release()));
  }));
  std::vector<std::string> first;
  for (int round = 0; round < 2; ++round) {
    const Outcome add = Apply({a}, false);
    ASSERT_TRUE(add.ok) << add.err;
    EXPECT_EQ(add.out, "");
    EXPECT_EQ(add.err, "");
    const std::vector<std::string> tags = Comments(a);
    ASSERT_EQ(tags.size(), 7u);
    EXPECT_EQ(tags[0], "TITLE=One");
    EXPECT_EQ(tags[1], "ARTIST=Someone");
    EXPECT_EQ(tags[2], "REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB");
    // The patterns fix the form of a value, not its size: %* skips the sign and whole part, and
    // the set captures the decimals. %n stores how many characters were read and does not count in
    // sscanf()'s result, so a match returns 1.
    const char* kPatterns[] = {
        "REPLAYGAIN_TRACK_GAIN=%*[+-]%*d.%2[0-9] dB%n", "REPLAYGAIN_TRACK_PEAK=%*d.%8[0-9]%n",
        "REPLAYGAIN_ALBUM_GAIN=%*[+-]%*d.%2[0-9] dB%n", "REPLAYGAIN_ALBUM_PEAK=%*d.%8[0-9]%n"};
    for (int i = 0; i < 4; ++i) {
      char digits[16];
      int used = -1;
      EXPECT_EQ(sscanf(tags[3 + i].c_str(), kPatterns[i], digits, &used), 1) << tags[3 + i];
      // Reading must have reached the end of the tag. If the text differs before %n, used is still
      // -1 and this fails.
      EXPECT_EQ(used, static_cast<int>(tags[3 + i].size())) << tags[3 + i];
    }
    // The second round analyses unchanged audio, so it must write exactly the same seven entries,
    // neither doubled nor reordered.
    if (round == 0) first = tags;
    EXPECT_EQ(tags, first);
  }
}

TEST_F(ReplayGainOpsTest, FileWithoutCommentsGetsABlock) {
  const std::string a = Make("a.flac");
  ASSERT_TRUE(EditChain(a, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    while (FLAC__metadata_iterator_next(it.get())) {
      if (FLAC__metadata_iterator_get_block_type(it.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        // With false the block is removed outright instead of becoming padding. The iterator then
        // stands on the block before it, so the loop's next step misses none.
        FLAC__metadata_iterator_delete_block(it.get(), false);
      }
    }
  }));
  std::vector<BlockPtr> app;
  app.push_back(MakeApplicationBlock("abcd", "xyz"));
  ASSERT_TRUE(AppendBlocks(a, std::move(app)));
  // Only STREAMINFO and the APPLICATION block are left; the run has to add the comment block
  // itself, after them, without touching the audio frames.
  ASSERT_EQ(ReadBlocks(a).size(), 2u);
  const std::string frames = AudioFrames(a);
  ASSERT_TRUE(Apply({a}, false).ok);
  const std::vector<BlockPtr> blocks = ReadBlocks(a);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1]->type, FLAC__METADATA_TYPE_APPLICATION);
  EXPECT_EQ(blocks[2]->type, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  EXPECT_EQ(Comments(a).size(), 5u);
  EXPECT_EQ(AudioFrames(a), frames);
}

// A damaged comment count (0 for three entries) would lose the entries when
// the ReplayGain ones are added to what libFLAC parsed: the file is refused.
TEST_F(ReplayGainOpsTest, DamagedFileIsNotWritten) {
  const std::string a = dir_.File("a.flac");
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=T", "ARTIST=A", "ALBUM=B"}));
  ASSERT_TRUE(MakeFlacFile(a, spec_, blocks));
  std::string bytes = ReadFile(a);
  // Offset 4 is just past the "fLaC" marker. Each block header is one byte of type, whose top bit
  // marks the last block, and a 24-bit big-endian length. STREAMINFO holds 34 bytes, so the next
  // header is at 4 + 4 + 34 = 42.
  size_t at = 4;
  while ((bytes[at] & 0x7f) != FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    at += 4 + (size_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
               size_t{static_cast<uint8_t>(bytes[at + 2])} << 8 |
               static_cast<uint8_t>(bytes[at + 3]));
  }
  // Skips the 4-byte block header, the 4-byte vendor length and the vendor string. That length is
  // little-endian, so its first byte is the whole value for a short string.
  const size_t count = at + 4 + 4 + static_cast<uint8_t>(bytes[at + 4]);  // vendor under 256 bytes
  bytes.replace(count, 4, std::string(4, '\0'));
  WriteFile(a, bytes);
  // Refused at its first read, before any file is analysed; a scan reads it.
  const Outcome outcome = Apply({a}, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.err, a + ": ERROR: writing FLAC file, status = "
                             "\"FLAC__METADATA_CHAIN_STATUS_BAD_METADATA\"\n\nThe metadata to "
                             "be written does not conform to the FLAC metadata\nspecifications.\n");
  EXPECT_TRUE(ReadFile(a) == bytes);
  // A scan calls Read() with writes false, so the same file passes and is analysed.
  EXPECT_TRUE(Apply({a}, true).ok);
}

TEST_F(ReplayGainOpsTest, RewriteUsesPaddingAndKeepsTimesWhenAsked) {
  const std::string a = Make("a.flac");
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(8192));
  ASSERT_TRUE(AppendBlocks(a, std::move(blocks)));
  // A time far in the past, so that a rewrite which failed to restore it would show.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  const FileSnapshot before = Snapshot(a);
  ASSERT_TRUE(Apply({a}, false, /*preserve=*/true).ok);
  const FileSnapshot after = Snapshot(a);
  // The comments came out of the padding: same size, same file, same times.
  EXPECT_EQ(after.bytes.size(), before.bytes.size());
  // The same inode means the file was changed in place, not replaced by a new one.
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mtime_ns, before.mtime_ns);
  EXPECT_NE(after.bytes, before.bytes);
}

TEST_F(ReplayGainOpsTest, ReadOnlyFileGetsItsModeBack) {
  const std::string a = Make("a.flac");
  ASSERT_EQ(chmod(a.c_str(), 0444), 0);
  ASSERT_TRUE(Apply({a}, false).ok);
  EXPECT_EQ(Snapshot(a).mode, 0444u);
  EXPECT_EQ(Comments(a).size(), 5u);
}

// The rewrite needs a temporary file in a folder the user may not write to:
// the write fails, and the file must not stay owner-writable.
TEST_F(ReplayGainOpsTest, ReadOnlyFileGetsItsModeBackWhenTheRewriteFails) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  const std::string folder = dir.File("music");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // whatever the umask
  const std::string a = folder + "/a.flac";
  ASSERT_TRUE(MakeFlacFile(a, spec_));
  // The second user owns the file, and so may change its mode, but the folder still belongs to
  // root with mode 0755, so that user can create nothing in it.
  ASSERT_EQ(chown(a.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  ASSERT_EQ(chmod(a.c_str(), 0444), 0);
  const FileSnapshot before = Snapshot(a);
  // The group goes first, since without root's user id the process may no longer change it; on the
  // way back the user id is restored first for the same reason.
  ASSERT_EQ(setegid(UnprivilegedUid()), 0);
  ASSERT_EQ(seteuid(UnprivilegedUid()), 0);
  const Outcome outcome = Apply({a}, false);
  ASSERT_EQ(seteuid(0), 0);
  ASSERT_EQ(setegid(0), 0);
  EXPECT_FALSE(outcome.ok);
  // Two messages for one failure: the reason from the layer that writes the file, then the line
  // StoreEach() adds for the file it could not tag.
  EXPECT_EQ(outcome.err,
            a + ": ERROR: cannot create a temporary file in " + folder + "/: Permission denied\n" +
                a + ": ERROR: writing tags (FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE)\n");
  EXPECT_EQ(Snapshot(a).mode, 0444u);
  EXPECT_EQ(Snapshot(a), before);
}

TEST_F(ReplayGainOpsTest, SamplesReachTheAnalysisAtSixteenBitScale) {
  std::vector<std::string> lines;
  for (unsigned bps : {8u, 16u, 24u}) {
    const std::string path = dir_.File(std::to_string(bps) + "bit.flac");
    ASSERT_TRUE(EncodeSamples(path, 44100, 2, bps, ScaledTone(bps, 2, 44100, 44100)));
    const Outcome scan = Apply({path}, true);
    ASSERT_TRUE(scan.ok) << scan.err;
    // The path is cut off because it differs between the files; the values that remain must match
    // to the last printed digit.
    lines.push_back(scan.out.substr(path.size()));
  }
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[1], lines[2]);
  int32_t loudest = 0;
  for (int32_t sample : ScaledTone(8, 2, 44100, 44100))
    loudest = std::max(loudest, std::abs(sample));
  char peak[32];
  // The 8-bit samples have a full scale of 128, so a loudest sample of 120 would give 0.937500.
  // The newline ties the match to the last field, the track peak.
  snprintf(peak, sizeof peak, " %f\n", loudest / 128.0);
  EXPECT_NE(lines[1].find(peak), std::string::npos) << lines[1] << " peak" << peak;
}

TEST_F(ReplayGainOpsTest, SilenceAndVeryShortFiles) {
  AudioSpec silence = spec_, short_file = spec_;
  silence.signal = Signal::kSilence;
  // 50 ms at 44100 Hz are 2205 samples.
  short_file.total_samples = 2204;  // one sample short of 50 ms
  const std::string a = Make("silence.flac", silence), b = Make("short.flac", short_file);
  // Separate runs, so that neither file affects the other's album values. Both must succeed and
  // store all five tags even though there is hardly anything to measure.
  ASSERT_TRUE(Apply({a}, false).ok);
  ASSERT_TRUE(Apply({b}, false).ok);
  const std::vector<std::string> quiet = Comments(a), brief = Comments(b);
  ASSERT_EQ(quiet.size(), 5u);
  ASSERT_EQ(brief.size(), 5u);
  EXPECT_EQ(quiet[1], "REPLAYGAIN_TRACK_GAIN=+64.82 dB");
  EXPECT_EQ(quiet[2], "REPLAYGAIN_TRACK_PEAK=0.00000000");
  EXPECT_EQ(brief[1], "REPLAYGAIN_TRACK_GAIN=-24601.00 dB");
  EXPECT_EQ(brief[3], "REPLAYGAIN_ALBUM_GAIN=-24601.00 dB");
}

// Both versions' names go, in any letter case, the others stay in order, and
// the block's length comes out true even when it went in wrong (as libFLAC
// leaves some damaged blocks).
TEST_F(ReplayGainOpsTest, RemoveReplayGainEntriesKeepsTheRestAndATrueLength) {
  // Two near misses must survive: a name that only begins like a ReplayGain one, and an entry that
  // has the right name but no "=".
  BlockPtr block = MakeVorbisCommentBlock(
      {"TITLE=a", "replaygain_track_gain=+1.00 dB", "REPLAYGAIN_ALBUM_RANGE=2 dB", "ARTIST=b",
       "REPLAYGAIN_TRACK_GAINS=kept", "Replaygain_Reference_Loudness=89.0 dB",
       "REPLAYGAIN_ALBUM_PEAK"});
  BlockPtr expected = MakeVorbisCommentBlock(
      {"TITLE=a", "ARTIST=b", "REPLAYGAIN_TRACK_GAINS=kept", "REPLAYGAIN_ALBUM_PEAK"});
  // Removal subtracts from the stored length, so starting from 3 would give a wrong result unless
  // the true length is worked out first.
  block->length = 3;
  RemoveReplayGainEntries(block.get());
  EXPECT_EQ(CommentEntries(*block), CommentEntries(*expected));
  EXPECT_EQ(block->length, expected->length);
}

TEST_F(ReplayGainOpsTest, AppendNumericTagFormatsInTheCLocale) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  // Without a comma locale the test still checks the formatting; only the check that the locale
  // was put back is left out.
  const bool comma = SetCommaLocale();
  EXPECT_TRUE(AppendNumericTag(block.get(), "%s=%+2.2f dB", "G", -3.14159f));
  EXPECT_TRUE(AppendNumericTag(block.get(), "%s=%1.8f", "P", 0.5f));
  // A second "G" is added beside the first: appending never replaces, which is why UpdateEntries()
  // removes the old entries beforehand.
  EXPECT_TRUE(AppendNumericTag(block.get(), "%s=%+2.2f dB", "G", 7.0f));
  // The full text would be 250 + 1 + 10 = 261 bytes. Cut at 255, it keeps four characters of the
  // value, "1.00", and the call still succeeds.
  const std::string long_name(250, 'N');
  EXPECT_TRUE(AppendNumericTag(block.get(), "%s=%1.8f", long_name.c_str(), 1.0f));
  if (comma) {
    char text[16];
    snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1,5");  // the locale was put back
  }
  setlocale(LC_ALL, "C");
  const FLAC__StreamMetadata_VorbisComment& vc = block->data.vorbis_comment;
  ASSERT_EQ(vc.num_comments, 4u);
  auto entry = [&](int i) {
    return std::string(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length);
  };
  EXPECT_EQ(entry(0), "G=-3.14 dB");
  EXPECT_EQ(entry(1), "P=0.50000000");
  EXPECT_EQ(entry(2), "G=+7.00 dB");
  EXPECT_EQ(entry(3), long_name + "=1.00");  // cut off at 255 bytes
}

}  // namespace
