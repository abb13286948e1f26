// Every shorthand operation of the option table, run alone on a file that
// holds what each one reads: it succeeds or says why it failed, its --json
// output matches the schema, and one that only reads shows what it read both
// as text and with --json.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "support/fixtures.h"
#include "support/json_lines.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// A good argument for each shorthand operation that takes one.
const std::map<std::string, std::string> kArguments = {
    {"set-md5sum", "00112233445566778899aabbccddeeff"},
    {"set-min-blocksize", "16"},
    {"set-max-blocksize", "4096"},
    {"set-min-framesize", "0"},
    {"set-max-framesize", "0"},
    {"set-sample-rate", "44100"},
    {"set-channels", "2"},
    {"set-bps", "16"},
    {"set-total-samples", "5880"},
    {"show-tag", "TITLE"},
    {"remove-tag", "TITLE"},
    {"remove-first-tag", "TITLE"},
    {"set-tag", "GENRE=Rock"},
    {"import-tags-from", "tags.txt"},
    {"export-tags-to", "-"},
    {"import-cuesheet-from", "a.cue"},
    {"export-cuesheet-to", "-"},
    {"import-picture-from", "4|image/png|back|1x1x24|picture.bin"},
    {"export-picture-to", "-"},
    {"add-seekpoint", "3x"},
    {"add-padding", "100"},
    {"replace-tag", "TITLE=Another"},
    {"keep-only-tags", "TITLE"},
    {"replace-picture-from", "3|image/png|front|1x1x24|picture.bin"},
};

// a.flac with tags, a picture, a seek table, a cue sheet and padding, and
// the files the operations read.
void MakeFiles(const TempDir& dir) {
  AudioSpec spec;
  spec.total_samples = 10 * 588;  // whole CD frames, for the cue sheet
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=Song", "ARTIST=Someone"}));
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                    "cover", 1, 1, 24, 0, "not really a picture"));
  blocks.push_back(MakeSeekTableBlock({{0, 0, 1152}}));
  blocks.push_back(MakeCuesheetBlock(spec.total_samples));
  blocks.push_back(MakePaddingBlock(64));
  ASSERT_TRUE(MakeFlacFile(dir.File("a.flac"), spec, blocks));
  WriteFile(dir.File("tags.txt"), "GENRE=Rock\n");
  WriteFile(dir.File("picture.bin"), "picture bytes");
  WriteFile(dir.File("a.cue"), "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
}

TEST(EveryOperationCliTest, SucceedsOrSaysWhyAndShowsInTextAndJson) {
  for (const OptionRow& row : kOptionTable) {
    // The shorthand rows that create a kind (other options of a kind reach
    // the same routine).
    if (!row.kind || IsMajorKind(*row.kind) || RowOf(*row.kind).option != std::string(row.name)) {
      continue;
    }
    SCOPED_TRACE(row.name);
    std::string option = std::string("--") + row.name;
    if (row.has_argument) {
      const auto argument = kArguments.find(row.name);
      ASSERT_NE(argument, kArguments.end()) << "add a good argument of --" << row.name;
      option += "=" + argument->second;
    }
    for (const bool json : {false, true}) {
      TempDir dir;
      MakeFiles(dir);
      RunOptions options;
      options.cwd = dir.path();
      std::vector<std::string> args = {option, "a.flac"};
      if (json) args.insert(args.begin(), "--json");
      const RunResult r = RunTagsmith(args, options);
      if (r.status != 0) {
        EXPECT_NE(r.err, "") << "failed without a word";
      }
      if (json) {
        for (const nlohmann::json& line : ParseJsonLines(r.out)) {
          EXPECT_EQ(SchemaErrors(line), "") << line.dump();
        }
      }
      if (ChangesFile(*row.kind)) continue;
      // A kind that only reads ran and showed something, in either form.
      EXPECT_EQ(r.status, 0) << r.err;
      if (json) {
        EXPECT_NE(r.out.find(R"("status":"ok",)"), std::string::npos) << r.out;
      } else {
        EXPECT_NE(r.out, "");
      }
    }
  }
}

}  // namespace
