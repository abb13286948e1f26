// The everyday edits end to end: replacing a tag, keeping only some tags,
// replacing the pictures of a type, the one-line data summary of the listing,
// an ID3v2 tag in front of the stream, a tag export over several files and a
// tag file with CR LF line ends; on native and Ogg FLAC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

using Tags = std::vector<std::string>;

// A file of its own in a folder of its own, native or Ogg FLAC.
class EverydayEditsCliTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    spec_.ogg = GetParam();
    name_ = spec_.ogg ? "a.oga" : "a.flac";
    path_ = dir_.File(name_);
  }
  bool Ogg() const { return spec_.ogg; }
  void Make(std::vector<BlockPtr> blocks) { ASSERT_TRUE(MakeFlacFile(path_, spec_, blocks)); }
  void MakeWithTags(const Tags& tags) {
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock(tags));
    Make(std::move(blocks));
  }
  RunResult Run(std::vector<std::string> args, RunOptions options = {}) {
    args.push_back(name_);
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }
  Tags Entries() { return FirstCommentEntries(path_, Ogg()); }

  TempDir dir_;
  AudioSpec spec_;
  std::string name_;
  std::string path_;
};

INSTANTIATE_TEST_SUITE_P(NativeAndOgg, EverydayEditsCliTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ogg" : "Native"; });

TEST_P(EverydayEditsCliTest, ReplaceTagPutsTheNewValueWhereTheFirstWas) {
  WriteFile(dir_.File("value.txt"), "from\na file");
  const struct {
    std::vector<std::string> args;
    Tags before;
    Tags after;
  } kCases[] = {
      {{"--replace-tag=ALBUM=Right"},
       {"TITLE=T", "album=Wrong", "ARTIST=A", "ALBUM=Also wrong"},
       {"TITLE=T", "ALBUM=Right", "ARTIST=A"}},
      {{"--replace-tag=Album=Right"}, {"TITLE=T"}, {"TITLE=T", "Album=Right"}},
      {{"--replace-tag=ALBUM="}, {"ALBUM=x", "TITLE=T"}, {"ALBUM=", "TITLE=T"}},
      // Running twice is running once; the README's album loop relies on it.
      {{"--replace-tag=ALBUM=Right", "--replace-tag=ALBUM=Right"},
       {"ALBUM=Wrong", "TITLE=T"},
       {"ALBUM=Right", "TITLE=T"}},
      // In command-line order with the other tag operations.
      {{"--set-tag=ALBUM=Two", "--replace-tag=ALBUM=One"}, {"TITLE=T"}, {"TITLE=T", "ALBUM=One"}},
      {{"--replace-tag=ALBUM=One", "--set-tag=ALBUM=Two"},
       {"ALBUM=x", "TITLE=T"},
       {"ALBUM=One", "TITLE=T", "ALBUM=Two"}},
      {{"--replace-tag-from-file=LYRICS=value.txt"},
       {"LYRICS=old\nlines", "TITLE=T"},
       {"LYRICS=from\na file", "TITLE=T"}},
      {{"--replace-tag=lyrics=short"},
       {"LYRICS=old\nlines", "TITLE=T"},
       {"lyrics=short", "TITLE=T"}},
  };
  for (const auto& c : kCases) {
    const std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    MakeWithTags(c.before);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.out + r.err, "") << what;
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(Entries(), c.after) << what;
  }
}

TEST_P(EverydayEditsCliTest, ReplaceTagThatFailsLeavesTheFileAlone) {
  MakeWithTags({"TITLE=Old", "ALBUM=A"});
  const std::string before = ReadFile(path_);
  const RunResult r = Run({"--replace-tag-from-file=TITLE=missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_P(EverydayEditsCliTest, KeepOnlyTagsRemovesEveryOtherEntry) {
  const Tags kStart = {"TITLE=T",   "ARTIST=A", "lyrics=one\ntwo\n\nfour",
                       "COMMENT=c", "artist=B", "DATE=2024"};
  const struct {
    std::vector<std::string> lists;  // one --keep-only-tags each
    Tags after;
    std::string missing = "";  // the name warned of, as matching no tag
  } kCases[] = {
      {{"title,Artist,LYRICS"}, {"TITLE=T", "ARTIST=A", "lyrics=one\ntwo\n\nfour", "artist=B"}},
      {{"DATE"}, {"DATE=2024"}},
      {{"GENRE"}, {}, "GENRE"},
      // A name is the part before "=": ART keeps no ARTIST.
      {{"ART,DATE,DATE"}, {"DATE=2024"}, "ART"},
      {{"TITLE,ARTIST,LYRICS,COMMENT,DATE"}, kStart},
      // Blanks around a name are not part of it.
      {{"TITLE, DATE ,\tCOMMENT"}, {"TITLE=T", "COMMENT=c", "DATE=2024"}},
      // Every --keep-only-tags makes one list.
      {{"TITLE", "DATE", "Genre"}, {"TITLE=T", "DATE=2024"}, "Genre"},
  };
  for (const auto& c : kCases) {
    MakeWithTags(kStart);
    std::vector<std::string> args;
    for (const std::string& list : c.lists) args.push_back("--keep-only-tags=" + list);
    const RunResult r = Run(args);
    const std::string warning =
        c.missing.empty()
            ? ""
            : name_ + ": WARNING: --keep-only-tags: the file has no tag named " + c.missing + "\n";
    EXPECT_EQ(r.out + r.err, warning) << c.lists[0];
    EXPECT_EQ(r.status, 0) << c.lists[0];
    EXPECT_EQ(Entries(), c.after) << c.lists[0];
  }
  // Keeping all there is changes nothing, so nothing is written.
  MakeWithTags(kStart);
  const std::string before = ReadFile(path_);
  EXPECT_EQ(Run({"--keep-only-tags=TITLE,ARTIST,LYRICS,COMMENT,DATE"}).status, 0);
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_P(EverydayEditsCliTest, ReplacePictureTakesThePlaceOfEveryPictureOfItsType) {
  WriteFile(dir_.File("new.png"), MakePng());
  const std::string png = MakePng();
  const auto picture = [](FLAC__StreamMetadata_Picture_Type type, const std::string& data) {
    return MakePictureBlock(type, "image/jpeg", "", 1, 1, 24, 0, data);
  };
  const auto kFront = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
  const auto kBack = FLAC__STREAM_METADATA_PICTURE_TYPE_BACK_COVER;
  std::vector<BlockPtr> blocks;
  blocks.push_back(picture(kFront, "old front"));
  blocks.push_back(picture(kBack, "back"));
  blocks.push_back(picture(kFront, "second front"));
  blocks.push_back(MakePaddingBlock(10));
  Make(std::move(blocks));

  RunResult r = Run({"--replace-picture-from=new.png"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  // What is left, in order: the data of each picture and its type.
  const auto pictures = [this] {
    std::vector<std::pair<uint32_t, std::string>> found;
    for (const BlockPtr& block : ReadBlocks(path_, Ogg())) {
      if (block->type != FLAC__METADATA_TYPE_PICTURE) continue;
      const FLAC__StreamMetadata_Picture& p = block->data.picture;
      found.emplace_back(p.type, std::string(reinterpret_cast<const char*>(p.data), p.data_length));
    }
    return found;
  };
  using Pictures = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(pictures(), (Pictures{{kFront, png}, {kBack, "back"}}));

  // A type the file has none of is added last; a second run changes nothing.
  r = Run({"--replace-picture-from=5||||new.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pictures(), (Pictures{{kFront, png}, {kBack, "back"}, {5, png}}));
  EXPECT_EQ(Run({"--replace-picture-from=new.png"}).status, 0);
  EXPECT_EQ(pictures(), (Pictures{{kFront, png}, {kBack, "back"}, {5, png}}));

  // A bad picture changes nothing.
  const std::string before = ReadFile(path_);
  r = Run({"--replace-picture-from=missing.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_P(EverydayEditsCliTest, TagFileWithCrLfLineEndsKeepsTheCarriageReturnsAndWarns) {
  MakeWithTags({});
  WriteFile(dir_.File("crlf.txt"), "TITLE=One\r\nLYRICS=a\r\n\tb\r\n");
  WriteFile(dir_.File("mixed.txt"), "TITLE=One\r\nALBUM=A\n");
  RunResult r = Run({"--import-tags-from=crlf.txt"});
  EXPECT_EQ(r.err,
            "crlf.txt: WARNING: every line ends in a carriage return (CR LF line ends?); each was "
            "kept as the last character of its value\n");
  EXPECT_EQ(r.status, 0);
  const Tags kCrLf = {"TITLE=One\r", "LYRICS=a\r\nb\r"};
  EXPECT_EQ(Entries(), kCrLf);

  // What an export writes comes back exactly, a value that ends in a carriage
  // return included; only a file of nothing but such lines is warned of.
  r = Run({"--remove-all-tags", "--import-tags-from=mixed.txt"});
  EXPECT_EQ(r.err, "");
  const Tags kMixed = {"TITLE=One\r", "ALBUM=A"};
  EXPECT_EQ(Entries(), kMixed);
}

// A file without tags, and the tag export over several files.
class TagExportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=B"}));
    ASSERT_TRUE(MakeFlacFile(dir_.File("a.flac")));
    ASSERT_TRUE(RemoveVorbisComments(dir_.File("a.flac")));
    ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac"), {}, blocks));
  }
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }
  TempDir dir_;
};

TEST_F(TagExportCliTest, SeveralFilesAreRefusedUnlessToStandardOutput) {
  WriteFile(dir_.File("tags.txt"), "OLD=1\n");
  const FileSnapshot a = Snapshot(dir_.File("a.flac"));
  const FileSnapshot b = Snapshot(dir_.File("b.flac"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--export-tags-to=tags.txt", "a.flac", "b.flac"},
        {"--set-tag=X=1", "--export-tags-to=-", "--export-tags-to=tags.txt", "a.flac", "b.flac"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "ERROR: you may only specify one FLAC file when using '--export-tags-to'\n")
        << args[0];
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(ReadFile(dir_.File("tags.txt")), "OLD=1\n") << args[0];
    EXPECT_EQ(Snapshot(dir_.File("a.flac")), a) << args[0];
    EXPECT_EQ(Snapshot(dir_.File("b.flac")), b) << args[0];
  }
  const RunResult r = Run({"--export-tags-to=-", "a.flac", "b.flac"});
  EXPECT_EQ(r.out, "TITLE=B\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(TagExportCliTest, AFileWithoutTagsExportsAnEmptyFile) {
  // The loop of export, edit and import must not carry the file before's tags.
  RunResult r = Run({"--export-tags-to=tags.txt", "b.flac"});
  ASSERT_EQ(ReadFile(dir_.File("tags.txt")), "TITLE=B\n");
  r = Run({"--export-tags-to=tags.txt", "a.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(FileExists(dir_.File("tags.txt")));
  EXPECT_EQ(ReadFile(dir_.File("tags.txt")), "");
  r = Run({"--import-tags-from=tags.txt", "a.flac"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FirstCommentEntries(dir_.File("a.flac")), Tags{});
}

TEST_P(EverydayEditsCliTest, SummarizeDataListsTheDataOfPicturesAndApplicationsInOneLine) {
  const std::string png = MakePng();
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                    "cover", 2, 3, 24, 0, png));
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_BACK_COVER, "-->", "", 0, 0,
                                    0, 0, "http://example.com/b.jpg"));
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_ARTIST, "image/x-odd", "", 0,
                                    0, 0, 0, "just bytes"));
  blocks.push_back(MakeApplicationBlock("abcd", std::string(5000, 'x')));
  Make(std::move(blocks));
  const RunResult r = Run({"--list", "--block-type=PICTURE,APPLICATION", "--summarize-data"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The blocks' numbers depend on what the encoder put before them.
  const std::string out = r.out;
  const std::string png_length = std::to_string(png.size());
  for (const std::string& expected : {
           "  MIME type: image/png\n  description: cover\n  width: 2\n  height: 3\n  depth: 24\n"
           "  colors: 0 (unindexed)\n  data length: " +
               png_length + "\n  data: " + png_length + " bytes (image/png)\nMETADATA block #",
           std::string("  data length: 24\n  data: 24 bytes (URL)\nMETADATA block #"),
           std::string("  data length: 10\n  data: 10 bytes (not PNG, JPEG or GIF)\nMETADATA"),
           std::string("  application ID: 61626364\n  data contents: 5000 bytes\n"),
       }) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\nin:\n" << out;
  }
  // Nothing of the data itself.
  EXPECT_EQ(out.find("00000000:"), std::string::npos);
  EXPECT_EQ(out.find("xxxx"), std::string::npos);
  EXPECT_EQ(out.find("example.com"), std::string::npos);

  // Every line prefixed, as ever.
  ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac")));
  const RunResult two = Run({"--list", "--block-type=APPLICATION", "--summarize-data", "b.flac"});
  EXPECT_NE(two.out.find(name_ + ":  data contents: 5000 bytes\n"), std::string::npos) << two.out;
}

// A native FLAC file with an ID3v2 tag in front of its stream, as other
// taggers write it.
class Id3v2CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.total_samples = 44100;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=T"}));
    blocks.push_back(MakePaddingBlock(64));
    ASSERT_TRUE(MakeFlacFile(plain_, spec_, blocks));
    flac_ = ReadFile(plain_);
    // A frame of text and some padding of the tag's own after the header.
    const std::string body = std::string("TIT2\0\0\0\x05\0\0\0Song", 15) + std::string(300, '\0');
    const auto size = static_cast<uint32_t>(body.size());
    std::string header = "ID3\x04";
    header += std::string(2, '\0');
    for (int shift = 21; shift >= 0; shift -= 7)
      header += static_cast<char>((size >> shift) & 0x7F);
    tag_ = header + body;
    WriteFile(tagged_, tag_ + flac_);
  }
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }
  std::string Warning(const std::string& name) const {
    return name + ": WARNING: an ID3v2 tag of " + std::to_string(tag_.size()) +
           " bytes stands in front of the FLAC stream, which many players refuse; "
           "--remove-id3v2-tag removes it\n";
  }

  TempDir dir_;
  AudioSpec spec_;
  std::string plain_ = dir_.File("plain.flac");
  std::string tagged_ = dir_.File("tagged.flac");
  std::string flac_;
  std::string tag_;
};

TEST_F(Id3v2CliTest, EveryRunThatReadsTheFileWarnsOnce) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {{"--show-tag=TITLE", "--show-tag=TITLE", "tagged.flac"}, "TITLE=T\nTITLE=T\n"},
      {{"--list", "--block-number=0", "tagged.flac"}, ""},
      {{"--set-tag=ALBUM=A", "tagged.flac"}, ""},
      {{"--show-tag=TITLE", "plain.flac", "tagged.flac"},
       "plain.flac:TITLE=T\ntagged.flac:TITLE=T\n"},
  };
  for (const auto& c : kCases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.err, Warning("tagged.flac")) << c.args[0];
    EXPECT_EQ(r.status, 0) << c.args[0];
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.args[0];
    }
  }
  // An edit keeps the tag.
  EXPECT_EQ(ReadFile(tagged_).substr(0, tag_.size()), tag_);
  EXPECT_EQ(FirstCommentEntries(tagged_), (std::vector<std::string>{"TITLE=T", "ALBUM=A"}));
}

TEST_F(Id3v2CliTest, RemovalLeavesTheStreamAsItWas) {
  // Alone, the metadata fits where it was: the file is the stream itself.
  RunResult r = Run({"--remove-id3v2-tag", "tagged.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(tagged_), flac_);
  r = Run({"--remove-id3v2-tag", "--show-tag=TITLE", "tagged.flac"});
  EXPECT_EQ(r.out + r.err, "TITLE=T\n");
  EXPECT_EQ(ReadFile(tagged_), flac_);

  // With metadata that outgrows its room, and the other way round, in either
  // order on the command line.
  const std::string big(4000, 'x');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--set-tag=BIG=" + big, "--remove-id3v2-tag", "tagged.flac"},
        {"--remove-id3v2-tag", "--remove-all-tags", "tagged.flac"},
        {"--remove-id3v2-tag", "--dont-use-padding", "--set-tag=A=1", "tagged.flac"}}) {
    WriteFile(tagged_, tag_ + flac_);
    r = Run(args);
    EXPECT_EQ(r.out + r.err, "") << args[0];
    EXPECT_EQ(r.status, 0) << args[0];
    const std::string now = ReadFile(tagged_);
    EXPECT_EQ(now.substr(0, 4), "fLaC") << args[0];
    EXPECT_EQ(AudioFramesOfBytes(now), AudioFrames(plain_)) << args[0];
    // libFLAC's own decoder gets the samples that were encoded.
    std::vector<int32_t> decoded;
    ASSERT_TRUE(DecodeSamples(tagged_, false, &decoded)) << args[0];
    EXPECT_EQ(decoded, SynthesizeSamples(spec_)) << args[0];
    EXPECT_EQ(Run({"--show-tag=TITLE", "tagged.flac"}).err, "") << args[0];
  }
  EXPECT_EQ(FirstCommentEntries(tagged_), (std::vector<std::string>{"TITLE=T", "A=1"}));

  // A file without a tag is left alone.
  const FileSnapshot before = Snapshot(plain_);
  r = Run({"--remove-id3v2-tag", "plain.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(plain_), before);
}

TEST_F(Id3v2CliTest, AnOggFlacFileIsLeftAlone) {
  AudioSpec ogg = spec_;
  ogg.ogg = true;
  ASSERT_TRUE(MakeFlacFile(dir_.File("a.oga"), ogg));
  const FileSnapshot before = Snapshot(dir_.File("a.oga"));
  const RunResult r = Run({"--remove-id3v2-tag", "a.oga"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(dir_.File("a.oga")), before);
}

TEST_F(TagExportCliTest, ReplaceTagAddsTheBlockToAFileWithout) {
  const RunResult r = Run({"--replace-tag=TITLE=New", "a.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FirstCommentEntries(dir_.File("a.flac")), Tags{"TITLE=New"});
}

}  // namespace
