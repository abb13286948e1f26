// Shorthand operations and ReplayGain on Ogg FLAC files, end to end: the same
// results as on native FLAC files of the same audio and metadata, every audio
// page unchanged and the audio decoding with its MD5 signature; what cannot
// be done to an Ogg file is refused with the reason and changes no file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/ogg_pages.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

// Index points on frame boundaries that are also whole CD frames.
const char kCueSheet[] =
    "CATALOG 1234567890123\n"
    "FILE \"album.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    INDEX 00 00:01:21\n"
    "    INDEX 01 00:02:42\n";

const char kNotFlacStatus[] = ", status = \"FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\"\n";

std::vector<BlockPtr> TestBlocks() {
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=One", "ARTIST=A", "ARTIST=B"}));
  blocks.push_back(MakePaddingBlock(100));
  return blocks;
}

class OggFlacShorthandCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.ogg = true;
    spec_.total_samples = 44100 * 3;
    ASSERT_TRUE(MakeFlacFile(ogg_, spec_, TestBlocks()));
    AudioSpec native = spec_;
    native.ogg = false;
    ASSERT_TRUE(MakeFlacFile(flac_, native, TestBlocks()));
    original_ogg_ = ReadFile(ogg_);
    original_flac_ = ReadFile(flac_);
    audio_ = OggAudioPages(ogg_);
    ASSERT_FALSE(audio_.empty());
    WriteFile(dir_.File("c.txt"), "a comment\nof two lines");
    WriteFile(dir_.File("tags.txt"), "GENRE=Jazz\nTITLE=Imported\n");
    WriteFile(dir_.File("cover.png"), MakePng());
    WriteFile(dir_.File("a.cue"), kCueSheet);
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }

  // Runs the arguments on the named file of the folder.
  RunResult RunOn(std::vector<std::string> args, const std::string& name) {
    args.push_back(name);
    return Run(args);
  }

  // The Ogg FLAC file decodes, MD5 checked, to the samples it was made of,
  // and holds the same audio pages.
  void ExpectAudioIntact(const std::string& path, const AudioSpec& spec,
                         const std::vector<std::string>& audio, const std::string& what) {
    std::vector<int32_t> samples;
    EXPECT_TRUE(DecodeSamples(path, true, &samples)) << what;
    EXPECT_EQ(samples, SynthesizeSamples(spec)) << what;
    EXPECT_TRUE(OggAudioPages(path) == audio) << what;
  }
  void ExpectAudioIntact(const std::string& what) { ExpectAudioIntact(ogg_, spec_, audio_, what); }

  TempDir dir_;
  std::string ogg_ = dir_.File("a.oga");
  std::string flac_ = dir_.File("a.flac");
  AudioSpec spec_;
  std::string original_ogg_, original_flac_;
  std::vector<std::string> audio_;
};

// Output that names the file (the cue sheet's FILE line) is compared with
// the name put back.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(OggFlacShorthandCliTest, ShowOperationsPrintWhatTheyPrintForNativeFlac) {
  const std::vector<std::string> shows = {
      "--show-md5sum",        "--show-min-blocksize", "--show-max-blocksize",
      "--show-min-framesize", "--show-max-framesize", "--show-sample-rate",
      "--show-channels",      "--show-bps",           "--show-total-samples",
      "--show-tag=ARTIST",    "--export-tags-to=-",   "--show-vendor-tag"};
  const RunResult ogg = RunOn(shows, "a.oga");
  const RunResult native = RunOn(shows, "a.flac");
  EXPECT_EQ(ogg.err, "");
  EXPECT_EQ(ogg.status, 0);
  EXPECT_EQ(ogg.out, native.out);
  EXPECT_NE(ogg.out.find("\n132300\nARTIST=A\nARTIST=B\nTITLE=One\nARTIST=A\nARTIST=B\n"),
            std::string::npos)
      << ogg.out;
  EXPECT_EQ(ReadFile(ogg_), original_ogg_);
}

// Each edit, then what shows its result; on a fresh copy of both files.
TEST_F(OggFlacShorthandCliTest, EditsGiveWhatTheyGiveOnNativeFlac) {
  const struct {
    std::vector<std::string> edit;
    std::vector<std::string> show;
    std::string expected;  // "NAME" stands for the file's name
    std::string edit_err = "";
  } kCases[] = {
      {{"--set-min-framesize=10", "--set-max-framesize=60000"},
       {"--show-min-framesize", "--show-max-framesize"},
       "10\n60000\n",
       "WARNING: undocumented option --set-min-framesize should be used with caution,\n"
       "         only for repairing a damaged STREAMINFO block\n"
       "WARNING: undocumented option --set-max-framesize should be used with caution,\n"
       "         only for repairing a damaged STREAMINFO block\n"},
      {{"--remove-first-tag=ARTIST", "--set-tag=ALBUM=Two", "--set-tag-from-file=COMMENT=c.txt"},
       {"--export-tags-to=-"},
       "TITLE=One\nARTIST=B\nALBUM=Two\nCOMMENT=a comment\n\tof two lines\n"},
      {{"--remove-tag=ARTIST"}, {"--export-tags-to=-"}, "TITLE=One\n"},
      {{"--remove-all-tags", "--import-tags-from=tags.txt"},
       {"--export-tags-to=-"},
       "GENRE=Jazz\nTITLE=Imported\n"},
      {{"--import-picture-from=3||Cover||cover.png"},
       {"--block-number=2", "--export-picture-to=-"},
       MakePng()},
      {{"--no-cued-seekpoints", "--import-cuesheet-from=a.cue"},
       {"--export-cuesheet-to=-"},
       "CATALOG 1234567890123\nFILE \"NAME\" FLAC\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 00 00:01:21\n    INDEX 01 00:02:42\nREM FLAC__lead-in 88200\n"
       "REM FLAC__lead-out 170 132300\n"},
      {{"--add-padding=1000"},
       {"--list", "--block-type=PADDING"},
       "METADATA block #2\n  type: 1 (PADDING)\n  is last: false\n  length: 100\n"
       "METADATA block #3\n  type: 1 (PADDING)\n  is last: true\n  length: 1000\n"},
  };
  for (const auto& c : kCases) {
    const std::string what = c.edit[0];
    WriteFile(ogg_, original_ogg_);
    WriteFile(flac_, original_flac_);
    for (const std::string name : {"a.oga", "a.flac"}) {
      const RunResult edit = RunOn(c.edit, name);
      EXPECT_EQ(edit.out, "") << what << " " << name;
      EXPECT_EQ(edit.err, c.edit_err) << what << " " << name;
      EXPECT_EQ(edit.status, 0) << what << " " << name;
      const RunResult show = RunOn(c.show, name);
      EXPECT_EQ(show.err, "") << what << " " << name;
      EXPECT_EQ(show.out, Renamed(c.expected, "NAME", name)) << what << " " << name;
    }
    ExpectAudioIntact(what);
  }
}

TEST_F(OggFlacShorthandCliTest, OneTagEditOverOggAndNativeFiles) {
  AudioSpec other = spec_;
  other.frequency = 1000.0;
  ASSERT_TRUE(MakeFlacFile(dir_.File("b.ogg"), other, TestBlocks()));
  const std::vector<std::string> b_audio = OggAudioPages(dir_.File("b.ogg"));
  RunResult r = Run({"--remove-tag=TITLE", "--set-tag=TITLE=New", "a.oga", "b.ogg", "a.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  r = Run({"--show-tag=TITLE", "--show-tag=ARTIST", "a.oga", "b.ogg", "a.flac"});
  EXPECT_EQ(r.out,
            "a.oga:TITLE=New\na.oga:ARTIST=A\na.oga:ARTIST=B\n"
            "b.ogg:TITLE=New\nb.ogg:ARTIST=A\nb.ogg:ARTIST=B\n"
            "a.flac:TITLE=New\na.flac:ARTIST=A\na.flac:ARTIST=B\n");
  ExpectAudioIntact("a.oga");
  ExpectAudioIntact(dir_.File("b.ogg"), other, b_audio, "b.ogg");
}

// A SEEKTABLE's offsets address native FLAC frames, not Ogg pages: asked
// for an Ogg FLAC file, seek points stop the run before it changes any file.
TEST_F(OggFlacShorthandCliTest, SeekPointsAreRefusedBeforeAnyFileIsChanged) {
  const std::string kAsked =
      "a.oga: ERROR: cannot add seek points to an Ogg FLAC file: the byte offsets of a "
      "SEEKTABLE address native FLAC frames, not Ogg pages\n";
  const std::string kCued =
      "a.oga: ERROR: cannot add the cue sheet's seek points to an Ogg FLAC file: the byte "
      "offsets of a SEEKTABLE address native FLAC frames, not Ogg pages; use "
      "--no-cued-seekpoints to import the cue sheet alone\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"--set-tag=A=b", "--add-seekpoint=10x", "a.flac", "a.oga"}, kAsked},
      {{"--add-seekpoint=X", "--import-cuesheet-from=a.cue", "a.oga"}, kAsked},
      {{"--import-cuesheet-from=a.cue", "a.oga"}, kCued},
  };
  for (const auto& c : kCases) {
    const FileSnapshot ogg = Snapshot(ogg_), native = Snapshot(flac_);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(Snapshot(ogg_), ogg) << c.args[0];
    EXPECT_EQ(Snapshot(flac_), native) << c.args[0];
  }
}

// The same audio gives the same values, in a native or an Ogg FLAC file, and
// an album may mix the two.
TEST_F(OggFlacShorthandCliTest, ReplayGainOverAMixedAlbum) {
  AudioSpec quiet = spec_;
  quiet.amplitude = 0.1;
  quiet.signal = Signal::kNoise;
  ASSERT_TRUE(MakeFlacFile(dir_.File("quiet.oga"), quiet, TestBlocks()));
  quiet.ogg = false;
  ASSERT_TRUE(MakeFlacFile(dir_.File("quiet.flac"), quiet, TestBlocks()));
  quiet.ogg = true;
  const std::vector<std::string> quiet_audio = OggAudioPages(dir_.File("quiet.oga"));

  const RunResult native_scan = Run({"--scan-replay-gain", "a.flac", "quiet.flac"});
  const RunResult mixed_scan = Run({"--scan-replay-gain", "a.oga", "quiet.flac"});
  EXPECT_EQ(mixed_scan.err, "");
  EXPECT_EQ(Renamed(mixed_scan.out, "a.oga", "a.flac"), native_scan.out);

  RunResult r = Run({"--add-replay-gain", "a.flac", "quiet.flac"});
  EXPECT_EQ(r.out + r.err, "");
  const std::vector<std::string> loud = FirstCommentEntries(flac_);
  const std::vector<std::string> soft = FirstCommentEntries(dir_.File("quiet.flac"));
  ASSERT_EQ(loud.size(), 8u);
  // Each Ogg FLAC file in an album with the other native one.
  r = Run({"--add-replay-gain", "a.oga", "quiet.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FirstCommentEntries(ogg_, true), loud);
  EXPECT_EQ(FirstCommentEntries(dir_.File("quiet.flac")), soft);
  r = Run({"--add-replay-gain", "a.flac", "quiet.oga"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(FirstCommentEntries(flac_), loud);
  EXPECT_EQ(FirstCommentEntries(dir_.File("quiet.oga"), true), soft);
  ExpectAudioIntact("a.oga");
  ExpectAudioIntact(dir_.File("quiet.oga"), quiet, quiet_audio, "quiet.oga");
}

// The files named .ogg that people have: every one is left as it was.
TEST(OggFilesCliTest, FilesThatHoldNoFlacStreamAreNamedForWhatTheyHold) {
  TempDir dir;
  ASSERT_TRUE(MakeFlacFile(dir.File("native.oga")));
  const std::string vorbis = MakeOggStream(
      5, {std::string("\x01vorbis", 7) + std::string(23, '\1'), std::string("\x03vorbis", 7)});
  const std::string opus = MakeOggStream(
      6, {std::string("OpusHead", 8) + std::string(11, '\1'), "OpusTags" + std::string(8, '\0')});
  // A skeleton stream first, then the FLAC stream: readers of one Ogg FLAC
  // stream take the first.
  AudioSpec spec;
  spec.ogg = true;
  ASSERT_TRUE(MakeFlacFile(dir.File("flac.oga"), spec));
  const std::vector<std::string> flac_pages = SplitOggPages(ReadFile(dir.File("flac.oga")));
  const std::vector<std::string> skeleton =
      SplitOggPages(MakeOggStream(9, {std::string("fishead\0", 8) + std::string(56, '\0'), ""}));
  std::string multiplexed = skeleton[0];
  for (size_t i = 0; i < flac_pages.size(); ++i) {
    multiplexed += flac_pages[i] + (i == 0 ? skeleton[1] : "");
  }
  WriteFile(dir.File("vorbis.ogg"), vorbis);
  WriteFile(dir.File("opus.ogg"), opus);
  WriteFile(dir.File("text.ogg"), "not audio at all\n");
  WriteFile(dir.File("skeleton.ogg"), multiplexed);
  WriteFile(dir.File("cut.oga"), flac_pages[0]);  // STREAMINFO, and not the blocks it announces
  // A chained file whose FLAC stream comes second.
  WriteFile(dir.File("vorbis-flac.ogg"), vorbis + ReadFile(dir.File("flac.oga")));
  const struct {
    const char* name;
    std::string explanation;
  } kCases[] = {
      {"vorbis.ogg", "\nThe file is Ogg but holds no FLAC stream: its stream is Ogg Vorbis.\n"},
      {"opus.ogg", "\nThe file is Ogg but holds no FLAC stream: its stream is Ogg Opus.\n"},
      {"skeleton.ogg",
       "\nThe file's first Ogg stream is Ogg Skeleton, not FLAC; only a file whose first\n"
       "stream is Ogg FLAC is read.\n"},
      {"native.oga",
       "\nThe file holds native FLAC, not Ogg FLAC: a file whose name ends in \".ogg\"\n"
       "or \".oga\" is read as Ogg FLAC.\n"},
      {"cut.oga",
       "\nThe file starts an Ogg FLAC stream whose headers cannot be read: the file is\n"
       "damaged.\n"},
      {"text.ogg", "\nThe file does not appear to be a FLAC file.\n"},
      {"vorbis-flac.ogg",
       "\nThe file holds several Ogg streams one after another (a chained file), the\n"
       "first of them Ogg Vorbis, not FLAC; only a file whose first stream is Ogg FLAC is read.\n"},
  };
  RunOptions options;
  options.cwd = dir.path();
  for (const auto& c : kCases) {
    const FileSnapshot before = Snapshot(dir.File(c.name));
    const std::string reading = c.name + std::string(": ERROR: reading metadata") + kNotFlacStatus;
    for (const char* operation : {"--list", "--set-tag=A=b", "--add-replay-gain"}) {
      const RunResult r = RunTagsmith({operation, c.name}, options);
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_EQ(r.err, reading + c.explanation) << c.name << " " << operation;
      EXPECT_EQ(r.status, 1) << c.name;
    }
    EXPECT_EQ(Snapshot(dir.File(c.name)), before) << c.name;
  }
}

// Files the rewrite cannot take apart whole: a chained file is read from its
// first stream, but never rewritten, nor analysed from one stream of several.
TEST_F(OggFlacShorthandCliTest, FilesThatCannotBeRewrittenAreRefusedAndLeftAlone) {
  WriteFile(dir_.File("chained.oga"), original_ogg_ + original_ogg_);
  std::string damaged = original_ogg_;
  damaged[damaged.size() - 100] ^= 0x10;
  WriteFile(dir_.File("damaged.oga"), damaged);
  const std::string kChained =
      "\nThe file holds several Ogg streams one after another (a chained file).\n"
      "Only a file of one Ogg FLAC stream is rewritten, so that no stream is lost.\n";
  const std::string kDamaged =
      "\nAn Ogg page of the file is damaged (a wrong checksum, stray bytes or a page\n"
      "cut off), so its audio cannot be copied unchanged.\n";
  const struct {
    const char* name;
    std::string explanation;
  } kCases[] = {{"chained.oga", kChained}, {"damaged.oga", kDamaged}};
  for (const auto& c : kCases) {
    const std::string name = c.name;
    const FileSnapshot before = Snapshot(dir_.File(name));
    RunResult r = Run({"--show-tag=TITLE", name});
    EXPECT_EQ(r.out, "TITLE=One\n") << name;
    EXPECT_EQ(r.status, 0) << name;
    r = Run({"--set-tag=A=b", name});
    EXPECT_EQ(r.err, name + ": ERROR: writing FLAC file" + kNotFlacStatus + c.explanation);
    EXPECT_EQ(r.status, 1) << name;
    for (const char* gain : {"--add-replay-gain", "--scan-replay-gain"}) {
      r = Run({gain, "a.oga", name});
      EXPECT_EQ(r.out, "") << name << " " << gain;
      EXPECT_EQ(r.err, name + ": ERROR: checking Ogg FLAC stream" + kNotFlacStatus + c.explanation)
          << gain;
      EXPECT_EQ(r.status, 1) << name;
    }
    EXPECT_EQ(Snapshot(dir_.File(name)), before) << name;
  }
  EXPECT_EQ(ReadFile(ogg_), original_ogg_);
}

// Some muxers announce two header packets where one follows; the packets
// decide, as they do for the readers.
TEST_F(OggFlacShorthandCliTest, AHeaderCountThatDisagreesWithThePacketsIsEdited) {
  AudioSpec spec = spec_;
  const std::string muxed = dir_.File("muxed.oga");
  ASSERT_TRUE(MakeFlacFile(muxed, spec));  // STREAMINFO and the encoder's comments
  WriteFile(muxed, WithAnnouncedHeaderCount(ReadFile(muxed), 2));
  const std::vector<std::string> audio = OggAudioPages(muxed);
  RunResult r = Run({"--set-tag=TITLE=x", "muxed.oga"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Run({"--show-tag=TITLE", "muxed.oga"}).out, "TITLE=x\n");
  ExpectAudioIntact(muxed, spec, audio, "muxed.oga");
}

// The Ogg FLAC file with one byte of a page changed (its checksum made good):
// the page'th page, at the offset into its body.
std::string WithPageByte(const std::string& bytes, size_t page, size_t offset, unsigned char set,
                         unsigned char clear) {
  return WithPageBody(bytes, page, [=](unsigned char* body) {
    body[offset] = static_cast<unsigned char>((body[offset] | set) & ~clear);
  });
}

// Some taggers write the comment block without its last-block flag; the
// count of header packets that the first packet announces ends the headers
// then. Read, shown and edited, the file gets its flag back, and its audio
// decodes as it was.
TEST_F(OggFlacShorthandCliTest, ALastBlockWithoutItsFlagEndsTheHeadersByTheirCount) {
  const std::string tagged = dir_.File("tagged.oga");
  ASSERT_TRUE(MakeFlacFile(tagged, spec_, {}));  // STREAMINFO and one comment block
  const std::string flagged = WithAnnouncedHeaderCount(ReadFile(tagged), 1);
  WriteFile(tagged, WithPageByte(flagged, 1, 0, 0, 0x80));
  ASSERT_NE(ReadFile(tagged), flagged);
  const std::vector<std::string> audio = OggAudioPages(tagged);
  const FileSnapshot before = Snapshot(tagged);
  RunResult r = Run({"--list", "--block-type=VORBIS_COMMENT", "tagged.oga"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = Run({"--export-tags-to=-", "tagged.oga"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(tagged), before);

  r = Run({"--set-tag=TITLE=x", "tagged.oga"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FirstCommentEntries(tagged, true), std::vector<std::string>{"TITLE=x"});
  ExpectAudioIntact(tagged, spec_, audio, "tagged.oga");
  // Written with the flag, as an encoder writes the stream.
  MakeFlacFile(dir_.File("plain.oga"), spec_, {});
  EXPECT_EQ(Run({"--set-tag=TITLE=x", "plain.oga"}).status, 0);
  EXPECT_EQ(ReadFile(tagged), ReadFile(dir_.File("plain.oga")));
}

// A STREAMINFO flagged as the last block while a comment block follows: the
// count and the flag disagree, and an edit would copy the old block along
// as audio. Refused, as a header packet that is no metadata block is.
TEST_F(OggFlacShorthandCliTest, AMetadataBlockAfterTheLastFlaggedOneIsRefused) {
  const std::string name = "hidden.oga";
  // The STREAMINFO block header follows the mapping's 13 bytes.
  WriteFile(dir_.File(name), WithPageByte(original_ogg_, 0, 13, 0x80, 0));
  const FileSnapshot before = Snapshot(dir_.File(name));
  const std::string kExplanation =
      "\nA metadata block follows the one flagged as the last of the Ogg FLAC\n"
      "headers, so the headers cannot be told from the audio.\n";
  RunResult r = Run({"--set-tag=A=b", name});
  EXPECT_EQ(r.err, name + ": ERROR: writing FLAC file" + kNotFlacStatus + kExplanation);
  EXPECT_EQ(r.status, 1);
  r = Run({"--add-replay-gain", name});
  EXPECT_EQ(r.err, name + ": ERROR: checking Ogg FLAC stream" + kNotFlacStatus + kExplanation);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(dir_.File(name)), before);
}

// An Ogg FLAC file of libFLAC's encoder (its comment packet alone on the
// second page) with that packet replaced, the pages after it renumbered.
std::string WithCommentPacket(const std::string& bytes, const std::string& packet) {
  std::vector<std::string> pages = SplitOggPages(bytes);
  const std::string& first = pages[0];
  const std::string first_packet = first.substr(27 + static_cast<unsigned char>(first[26]));
  std::vector<std::string> headers =
      SplitOggPages(MakeOggStream(OggPageSerial(first), {first_packet, packet}));
  headers.back()[5] = static_cast<char>(headers.back()[5] & ~0x04);  // not the stream's end
  SetOggPageChecksum(&headers.back());
  std::string out;
  for (const std::string& page : headers) out += page;
  uint32_t number = static_cast<uint32_t>(headers.size());
  for (size_t i = 2; i < pages.size(); ++i, ++number) {
    for (int b = 0; b < 4; ++b) pages[i][18 + b] = static_cast<char>(number >> (8 * b));
    SetOggPageChecksum(&pages[i]);
    out += pages[i];
  }
  return out;
}

// A last VORBIS_COMMENT block of the entries "A=0", "A=1", ..., as a packet.
std::string ManyCommentsPacket(uint32_t count) {
  const std::string vendor = "another tagger";
  std::string contents =
      LittleEndian(static_cast<uint32_t>(vendor.size()), 4) + vendor + LittleEndian(count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string entry = "A=" + std::to_string(i);
    contents += LittleEndian(static_cast<uint32_t>(entry.size()), 4) + entry;
  }
  const auto length = static_cast<uint32_t>(contents.size());
  return std::string{static_cast<char>(0x80 | FLAC__METADATA_TYPE_VORBIS_COMMENT),
                     static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                     static_cast<char>(length)} +
         contents;
}

// libFLAC's Ogg reader takes at most 100,000 comments in a block; tagsmith
// reads any number, so that what it writes, and what other taggers write,
// can be read and edited again.
TEST_F(OggFlacShorthandCliTest, ABlockOfMoreThan100000CommentsIsReadAndEdited) {
  for (const uint32_t count : {100000u, 100001u}) {
    for (const bool by_tagsmith : {true, false}) {
      const std::string what = std::to_string(count) + (by_tagsmith ? " imported" : " built");
      const std::string name = "many.oga";
      const std::string path = dir_.File(name);
      ASSERT_TRUE(MakeFlacFile(path, spec_, {}));
      if (by_tagsmith) {
        std::string lines;
        for (uint32_t i = 0; i < count; ++i) lines += "A=" + std::to_string(i) + "\n";
        WriteFile(dir_.File("many.txt"), lines);
        const RunResult r = Run({"--remove-all-tags", "--import-tags-from=many.txt", name});
        EXPECT_EQ(r.out + r.err, "") << what;
        EXPECT_EQ(r.status, 0) << what;
      } else {
        WriteFile(path, WithCommentPacket(ReadFile(path), ManyCommentsPacket(count)));
      }
      const std::vector<std::string> audio = OggAudioPages(path);
      const std::string last = "A=" + std::to_string(count - 1) + "\n";
      RunResult r = Run({"--show-tag=A", name});
      EXPECT_EQ(r.err, "") << what;
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_TRUE(r.out.ends_with("\n" + last)) << what;
      r = Run({"--set-tag=B=x", "--remove-first-tag=A", name});
      EXPECT_EQ(r.out + r.err, "") << what;
      EXPECT_EQ(r.status, 0) << what;
      r = Run({"--list", "--block-type=VORBIS_COMMENT", name});
      EXPECT_NE(r.out.find("  comments: " + std::to_string(count) + "\n"), std::string::npos)
          << what;
      EXPECT_TRUE(
          r.out.ends_with(": " + last + "    comment[" + std::to_string(count - 1) + "]: B=x\n"))
          << what;
      ExpectAudioIntact(path, spec_, audio, what);
    }
  }
}

}  // namespace
