// A file with one damaged field in a block that libFLAC parses by its
// contents: every edit of it is refused and the file left byte for byte as it
// was, whatever the edit; the file can still be listed and shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

uint32_t BigEndian32(const std::string& data, size_t at) {
  return uint32_t{static_cast<uint8_t>(data[at])} << 24 |
         uint32_t{static_cast<uint8_t>(data[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(data[at + 2])} << 8 |
         uint32_t{static_cast<uint8_t>(data[at + 3])};
}

void SetBigEndian32(std::string* data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*data)[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// What the PICTURE block's data length is: after the type, the MIME type, the
// description and the four numbers of the picture's format.
size_t PictureDataLengthOffset(const std::string& data) {
  const size_t mime = 4 + 4 + BigEndian32(data, 4);
  return mime + 4 + BigEndian32(data, mime) + 16;
}

// The number of tracks comes after the catalog number (128 bytes), the
// lead-in (8) and the CD flag with its reserved bits (259).
constexpr size_t kCueTrackCountOffset = 128 + 8 + 259;

struct Damage {
  const char* what;
  FLAC__MetadataType type;
  std::function<void(std::string*)> patch;
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"comment count 0", FLAC__METADATA_TYPE_VORBIS_COMMENT,
       [](std::string* data) { SetLittleEndian32(data, CommentCountOffset(*data), 0); }},
      // libFLAC reads a count that is too high as long as the block has 4
      // bytes left for each comment it promises, and keeps the entries it
      // found.
      {"comment count one too high", FLAC__METADATA_TYPE_VORBIS_COMMENT,
       [](std::string* data) {
         const size_t at = CommentCountOffset(*data);
         SetLittleEndian32(data, at, LittleEndian32(*data, at) + 1);
       }},
      {"comment count as high as the block's length allows", FLAC__METADATA_TYPE_VORBIS_COMMENT,
       [](std::string* data) {
         const size_t at = CommentCountOffset(*data);
         SetLittleEndian32(data, at, static_cast<uint32_t>((data->size() - at - 4) / 4));
       }},
      {"a flipped bit in the second comment's length", FLAC__METADATA_TYPE_VORBIS_COMMENT,
       [](std::string* data) {
         const size_t first = CommentCountOffset(*data) + 4;
         const size_t second = first + 4 + LittleEndian32(*data, first);
         (*data)[second + 1] = static_cast<char>((*data)[second + 1] ^ 0x80);
       }},
      {"a damaged vendor length", FLAC__METADATA_TYPE_VORBIS_COMMENT,
       [](std::string* data) { (*data)[2] = static_cast<char>((*data)[2] ^ 0x01); }},
      {"a picture data length one too long", FLAC__METADATA_TYPE_PICTURE,
       [](std::string* data) {
         const size_t at = PictureDataLengthOffset(*data);
         SetBigEndian32(data, at, BigEndian32(*data, at) + 1);
       }},
      {"a cue sheet track count one short", FLAC__METADATA_TYPE_CUESHEET,
       [](std::string* data) {
         (*data)[kCueTrackCountOffset] = static_cast<char>((*data)[kCueTrackCountOffset] - 1);
       }},
  };
  return damages;
}

// Whole CD frames (588 samples), so that the cue sheet below is CD-DA.
constexpr uint64_t kTotalSamples = 10 * 588;

class DamagedBlocksCliTest : public ::testing::Test {
 protected:
  // a.flac with three tags, a picture, a seek table and padding, and a cue
  // sheet when asked, the block of the type last_type last; the files the
  // edits below read.
  void MakeFile(bool with_cuesheet, FLAC__MetadataType last_type = FLAC__METADATA_TYPE_PADDING) {
    AudioSpec spec;
    spec.total_samples = kTotalSamples;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=Song", "ARTIST=Someone", "ALBUM=Record"}));
    blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                      "cover", 1, 1, 24, 0, "not really a picture"));
    blocks.push_back(MakeSeekTableBlock({{0, 0, 1152}, {2304, 100, 1152}}));
    if (with_cuesheet) blocks.push_back(MakeCuesheetBlock(spec.total_samples));
    blocks.push_back(MakePaddingBlock(64));
    std::stable_partition(blocks.begin(), blocks.end(),
                          [&](const BlockPtr& block) { return block->type != last_type; });
    ASSERT_TRUE(MakeFlacFile(dir_.File("a.flac"), spec, blocks));
    WriteFile(dir_.File("lyrics.txt"), "la la la\n");
    WriteFile(dir_.File("tags.txt"), "GENRE=Rock\nYEAR=2001\n");
    WriteFile(dir_.File("picture.bin"), "picture bytes");
    WriteFile(dir_.File("a.cue"), "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    std::vector<std::string> all = args;
    all.push_back("a.flac");
    return RunTagsmith(all, options);
  }

  TempDir dir_;
};

struct Edit {
  std::vector<std::string> args;
  std::string warning;  // what parsing the options says first
};

std::string UndocumentedWarning(const std::string& option) {
  return "WARNING: undocumented option " + option +
         " should be used with caution,\n"
         "         only for repairing a damaged STREAMINFO block\n";
}

// Every option whose operation may write the file, alone (the test below
// holds this list to the option table); the last ones change nothing on a
// sound file, and are refused all the same.
const std::vector<Edit>& Edits() {
  static const std::vector<Edit> edits = {
      {{"--set-tag=GENRE=Rock"}, ""},
      {{"--set-tag-from-file=LYRICS=lyrics.txt"}, ""},
      {{"--remove-tag=ARTIST"}, ""},
      {{"--remove-first-tag=ARTIST"}, ""},
      {{"--remove-all-tags"}, ""},
      {{"--import-tags-from=tags.txt"}, ""},
      {{"--add-replay-gain"}, ""},
      {{"--add-padding=100"}, ""},
      {{"--add-seekpoint=3x"}, ""},
      {{"--import-picture-from=4|image/png|back|1x1x24|picture.bin"}, ""},
      {{"--import-cuesheet-from=a.cue"}, ""},
      {{"--set-min-blocksize=16"}, UndocumentedWarning("--set-min-blocksize")},
      {{"--dont-use-padding", "--set-tag=GENRE=Rock"}, ""},
      {{"--remove", "--block-type=PADDING"}, ""},
      {{"--remove-all"}, ""},
      {{"--merge-padding"}, ""},
      {{"--sort-padding"}, ""},
      {{"--remove-tag=NOSUCHTAG"}, ""},
      {{"--set-total-samples=" + std::to_string(kTotalSamples)},
       UndocumentedWarning("--set-total-samples")},
      {{"--set-md5sum=00112233445566778899aabbccddeeff"}, UndocumentedWarning("--set-md5sum")},
      {{"--set-max-blocksize=4096"}, UndocumentedWarning("--set-max-blocksize")},
      {{"--set-min-framesize=0"}, UndocumentedWarning("--set-min-framesize")},
      {{"--set-max-framesize=0"}, UndocumentedWarning("--set-max-framesize")},
      {{"--set-sample-rate=44100"}, UndocumentedWarning("--set-sample-rate")},
      {{"--set-channels=2"}, UndocumentedWarning("--set-channels")},
      {{"--set-bps=16"}, UndocumentedWarning("--set-bps")},
      {{"--replace-tag=TITLE=Another"}, ""},
      {{"--replace-tag-from-file=LYRICS=lyrics.txt"}, ""},
      {{"--keep-only-tags=TITLE"}, ""},
      {{"--remove-replay-gain"}, ""},
      {{"--replace-picture-from=3|image/png|front|1x1x24|picture.bin"}, ""},
      {{"--remove-id3v2-tag"}, ""},
  };
  return edits;
}

bool ImportsCuesheet(const Edit& edit) {
  return edit.args[0].rfind("--import-cuesheet-from=", 0) == 0;
}

// The list of edits names every option of the table whose operation may
// change a file, so a new one cannot miss the refusal below. --append is not
// implemented and fails on every file.
TEST(DamagedBlocksEditsTest, NameEveryOptionThatMayWrite) {
  std::set<std::string> edited;
  for (const Edit& edit : Edits()) {
    for (const std::string& arg : edit.args) edited.insert(arg.substr(0, arg.find('=')));
  }
  for (const OptionRow& row : kOptionTable) {
    if (!row.kind || !ChangesFile(*row.kind) || *row.kind == OperationKind::kAppend) continue;
    EXPECT_EQ(edited.count(std::string("--") + row.name), 1u)
        << "--" << row.name << " may change a file: add it to Edits()";
  }
}

TEST_F(DamagedBlocksCliTest, EditsWorkOnTheSoundFile) {
  for (const Edit& edit : Edits()) {
    MakeFile(/*with_cuesheet=*/!ImportsCuesheet(edit));
    const RunResult r = Run(edit.args);
    EXPECT_EQ(r.err, edit.warning) << edit.args[0];
    EXPECT_EQ(r.status, 0) << edit.args[0];
  }
}

TEST_F(DamagedBlocksCliTest, EveryEditIsRefusedAndTheFileLeftAsItWas) {
  const std::string refusal =
      "a.flac: ERROR: writing FLAC file, status = \"FLAC__METADATA_CHAIN_STATUS_BAD_METADATA\"\n"
      "\nThe metadata to be written does not conform to the FLAC metadata\n"
      "specifications.\n";
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.what);
    const bool with_cuesheet = damage.type == FLAC__METADATA_TYPE_CUESHEET;
    // libFLAC reads the blocks after a picture or a cue sheet from where its
    // contents end: one of them is made the last block, so that the rest of
    // the chain is read as it is.
    MakeFile(with_cuesheet, damage.type == FLAC__METADATA_TYPE_VORBIS_COMMENT
                                ? FLAC__METADATA_TYPE_PADDING
                                : damage.type);
    PatchBlock(dir_.File("a.flac"), damage.type, damage.patch);
    const std::string damaged = ReadFile(dir_.File("a.flac"));
    for (const Edit& edit : Edits()) {
      // A file with a cue sheet refuses a second one by itself.
      if (with_cuesheet && ImportsCuesheet(edit)) continue;
      SCOPED_TRACE(edit.args[0]);
      const RunResult r = Run(edit.args);
      // A damaged comment block may be read without the tag the edit keeps,
      // which is warned of before the write is refused.
      const std::string unmatched =
          "a.flac: WARNING: --keep-only-tags: the file has no tag named TITLE\n";
      const bool warned =
          edit.args[0].starts_with("--keep-only-tags") && r.err.starts_with(unmatched);
      EXPECT_EQ(r.err, (warned ? unmatched : edit.warning) + refusal);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(ReadFile(dir_.File("a.flac")) == damaged);
    }
    // Reading still works; a show run alongside an edit shows, then refuses.
    for (const std::vector<std::string>& reading : {std::vector<std::string>{"--list"},
                                                    {"--show-tag=TITLE"},
                                                    {"--export-tags-to=-"},
                                                    {"--show-vendor-tag"},
                                                    {"--export-picture-to=-"}}) {
      const RunResult r = Run(reading);
      EXPECT_EQ(r.err, "") << reading[0];
      EXPECT_EQ(r.status, 0) << reading[0];
    }
    const RunResult r = Run({"--show-md5sum", "--set-tag=GENRE=Rock"});
    EXPECT_EQ(r.out.size(), 33u);
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ReadFile(dir_.File("a.flac")) == damaged);
  }
}

}  // namespace
