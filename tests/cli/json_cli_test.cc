// --json end to end: every printing operation's objects, parsed with the JSON
// library, compared with what the file holds and what the text output says,
// and validated against docs/tagsmith-json.schema.json.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "support/fixtures.h"
#include "support/json_lines.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// Parses a --json run's output, every object checked against the schema.
std::vector<json> Objects(const RunResult& r, const std::string& what) {
  // A schema failure is recorded with EXPECT, so the loop goes on and the caller still gets the
  // objects for its own checks. The failure message shows the first 300 bytes of the object, which
  // keeps embedded base64 data from flooding the log.
  std::vector<json> objects = ParseJsonLines(r.out);
  for (const json& object : objects) {
    EXPECT_EQ(SchemaErrors(object), "") << what << ": " << object.dump().substr(0, 300);
  }
  return objects;
}

// Two lower-case digits per byte with the leading zero kept, so 0x0a gives "0a" and a 16-byte MD5
// sum gives 32 characters. FLAC__byte is unsigned, so a value cannot outgrow the two digits and
// the terminator that the buffer holds.
std::string Hex(const FLAC__byte* bytes, size_t count) {
  std::string hex;
  char digits[3];
  for (size_t i = 0; i < count; ++i) {
    snprintf(digits, sizeof digits, "%02x", bytes[i]);
    hex += digits;
  }
  return hex;
}

// The size is passed on, so bytes after an embedded zero are kept. A null pointer gives an empty
// string, because std::string must not be built from one.
std::string Bytes(const FLAC__byte* data, size_t size) {
  return data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : "";
}

// Joins a JSON tag back into the NAME=value form in which the file stores it. A null value means
// an entry without "=", while an empty string keeps the sign: "EMPTY" and "EMPTY=" stay distinct.
std::string EntryOf(const json& tag) {
  return TextBytes(tag["name"]) + (tag["value"].is_null() ? "" : "=" + TextBytes(tag["value"]));
}

// A 16-byte stand-in for picture data: JSON gives it back as base64.
const char kPictureData[] = "\x89PNG\r\n\x1a\n\x00\xff binary";

// Compares one listed block with the block the file holds, field by field.
void ExpectBlockMatches(const json& listed, const FLAC__StreamMetadata& block,
                        const std::string& what) {
  // The trace puts the block into the message of a failure below. An ASSERT here leaves just this
  // function, so the caller goes on with its next block; the ASSERTs on sizes stand before the
  // loops that index the JSON arrays.
  SCOPED_TRACE(what + ", block " + listed.dump().substr(0, 200));
  EXPECT_EQ(listed["type"], static_cast<unsigned>(block.type));
  // libFLAC's flag is an integer and the JSON library does not hold true equal to 1, so the cast
  // to bool also checks that the field is a JSON boolean.
  EXPECT_EQ(listed["is_last"], static_cast<bool>(block.is_last));
  EXPECT_EQ(listed["length"], block.length);
  switch (block.type) {
    case FLAC__METADATA_TYPE_STREAMINFO: {
      const FLAC__StreamMetadata_StreamInfo& info = block.data.stream_info;
      EXPECT_EQ(listed["min_blocksize"], info.min_blocksize);
      EXPECT_EQ(listed["max_blocksize"], info.max_blocksize);
      EXPECT_EQ(listed["min_framesize"], info.min_framesize);
      EXPECT_EQ(listed["max_framesize"], info.max_framesize);
      EXPECT_EQ(listed["sample_rate"], info.sample_rate);
      EXPECT_EQ(listed["channels"], info.channels);
      EXPECT_EQ(listed["bits_per_sample"], info.bits_per_sample);
      EXPECT_EQ(listed["total_samples"], info.total_samples);
      EXPECT_EQ(listed["md5sum"], Hex(info.md5sum, 16));
      break;
    }
    case FLAC__METADATA_TYPE_APPLICATION:
      EXPECT_EQ(listed["application_id"], Hex(block.data.application.id, 4));
      // The block length counts the 4 bytes of the application id as well. The 7 data bytes that
      // MakeEveryBlockFile stores make a block of length 11, and 11 - 4 gives back 7.
      EXPECT_EQ(DecodeBase64(listed["data"]), Bytes(block.data.application.data, block.length - 4));
      break;
    case FLAC__METADATA_TYPE_SEEKTABLE: {
      const FLAC__StreamMetadata_SeekTable& table = block.data.seek_table;
      ASSERT_EQ(listed["points"].size(), table.num_points);
      for (uint32_t i = 0; i < table.num_points; ++i) {
        const json& point = listed["points"][i];
        if (table.points[i].sample_number == FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER) {
          // The whole object is compared, so a placeholder point must not carry sample_number,
          // stream_offset or frame_samples beside the flag.
          EXPECT_EQ(point, json({{"placeholder", true}}));
        } else {
          EXPECT_EQ(point["sample_number"], table.points[i].sample_number);
          EXPECT_EQ(point["stream_offset"], table.points[i].stream_offset);
          EXPECT_EQ(point["frame_samples"], table.points[i].frame_samples);
        }
      }
      break;
    }
    case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
      const FLAC__StreamMetadata_VorbisComment& comments = block.data.vorbis_comment;
      EXPECT_EQ(TextBytes(listed["vendor"]),
                Bytes(comments.vendor_string.entry, comments.vendor_string.length));
      // The entries are gathered and compared as one list, which checks their number, order and
      // bytes together, duplicates included.
      std::vector<std::string> listed_entries;
      for (const json& tag : listed["tags"]) listed_entries.push_back(EntryOf(tag));
      EXPECT_EQ(listed_entries, CommentEntries(block));
      break;
    }
    case FLAC__METADATA_TYPE_CUESHEET: {
      const FLAC__StreamMetadata_CueSheet& sheet = block.data.cue_sheet;
      EXPECT_EQ(TextBytes(listed["media_catalog_number"]), sheet.media_catalog_number);
      EXPECT_EQ(listed["lead_in"], sheet.lead_in);
      EXPECT_EQ(listed["is_cd"], static_cast<bool>(sheet.is_cd));
      ASSERT_EQ(listed["tracks"].size(), sheet.num_tracks);
      for (uint32_t i = 0; i < sheet.num_tracks; ++i) {
        const json& track = listed["tracks"][i];
        EXPECT_EQ(track["offset"], sheet.tracks[i].offset);
        EXPECT_EQ(track["number"], sheet.tracks[i].number);
        EXPECT_EQ(TextBytes(track["isrc"]), sheet.tracks[i].isrc);
        EXPECT_EQ(track["type"], sheet.tracks[i].type == 1 ? "DATA" : "AUDIO");
        EXPECT_EQ(track["pre_emphasis"], static_cast<bool>(sheet.tracks[i].pre_emphasis));
        // Checked before the loop so that a missing index fails here and is not looked up. A track
        // without indices, as a CD's lead-out is, passes with an empty array.
        ASSERT_EQ(track["indices"].size(), sheet.tracks[i].num_indices);
        for (uint32_t j = 0; j < sheet.tracks[i].num_indices; ++j) {
          EXPECT_EQ(track["indices"][j]["offset"], sheet.tracks[i].indices[j].offset);
          EXPECT_EQ(track["indices"][j]["number"], sheet.tracks[i].indices[j].number);
        }
      }
      break;
    }
    case FLAC__METADATA_TYPE_PICTURE: {
      const FLAC__StreamMetadata_Picture& picture = block.data.picture;
      EXPECT_EQ(listed["picture_type"], static_cast<unsigned>(picture.type));
      // The type indexes libFLAC's table of names, so this comparison needs a block whose type
      // lies within the enumeration.
      EXPECT_EQ(listed["picture_type_name"], FLAC__StreamMetadata_Picture_TypeString[picture.type]);
      EXPECT_EQ(TextBytes(listed["mime_type"]), picture.mime_type);
      // libFLAC keeps the description as unsigned bytes ending in a zero, hence the cast.
      // TextBytes turns either JSON form, plain string or base64 object, into bytes, so "caf\xe9"
      // can be compared although it is not UTF-8.
      EXPECT_EQ(TextBytes(listed["description"]),
                reinterpret_cast<const char*>(picture.description));
      EXPECT_EQ(listed["width"], picture.width);
      EXPECT_EQ(listed["height"], picture.height);
      EXPECT_EQ(listed["depth"], picture.depth);
      EXPECT_EQ(listed["colors"], picture.colors);
      EXPECT_EQ(listed["data_length"], picture.data_length);
      EXPECT_EQ(DecodeBase64(listed["data"]), Bytes(picture.data, picture.data_length));
      break;
    }
    // Padding has no content to list; its type, length and last flag were compared above.
    case FLAC__METADATA_TYPE_PADDING:
      break;
    // A type libFLAC has no structure for, such as the type 9 block of MakeEveryBlockFile, is
    // compared as raw bytes over its full length.
    default:
      EXPECT_EQ(DecodeBase64(listed["data"]), Bytes(block.data.unknown.data, block.length));
      break;
  }
}

// Runs the program inside a temporary directory of the test's own. Tests give the program bare
// names, which are also the names expected back in the "file" fields, while helpers called in the
// test process need the full path from dir_.File().
class JsonCliTest : public ::testing::Test {
 protected:
  // Must run before the first Run, which hands options_ to the program; a derived fixture with its
  // own SetUp has to call this one.
  void SetUp() override { options_.cwd = dir_.path(); }

  RunResult Run(const std::vector<std::string>& args) { return RunTagsmith(args, options_); }

  // Every kind of block, text that is not UTF-8 and a tag of several lines.
  std::string MakeEveryBlockFile(const std::string& name) {
    // Builds a file whose blocks are numbered 0 STREAMINFO, 1 VORBIS_COMMENT, 2 PADDING, 3
    // APPLICATION, 4 SEEKTABLE, 5 PICTURE and 6 of type 9. The tests rely on these numbers, so a
    // block added or moved here changes their expected values too.
    const std::string path = dir_.File(name);
    AudioSpec spec;
    spec.total_samples = 44100 * 3;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function returns a
    // string.
    EXPECT_TRUE(MakeFlacFile(path, spec));
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakePaddingBlock(16));
    // The count of 7 is needed because the data starts with a zero byte, where a string built from
    // the bare literal would end at once.
    blocks.push_back(MakeApplicationBlock("abcd", std::string("\x00\x01text\n", 7)));
    FLAC__StreamMetadata_SeekPoint placeholder = {FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER, 0,
                                                  0};
    // One real point and one placeholder, so that both branches of the seek table comparison run.
    // The placeholder comes last, as the FLAC format orders them.
    blocks.push_back(MakeSeekTableBlock({{0, 0, 1152}, placeholder}));
    // The description ends in a lone 0xe9 byte, which is not valid UTF-8 and so needs the base64
    // form. sizeof less 1 drops the literal's terminator but keeps the zero byte inside the data.
    blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                      "caf\xe9", 2, 3, 24, 0,
                                      std::string(kPictureData, sizeof kPictureData - 1)));
    EXPECT_TRUE(AppendBlocks(path, std::move(blocks)));
    EXPECT_TRUE(AppendRawBlock(path, 9, "\x01\x02"));
    // libFLAC stores only UTF-8 entries: the bad bytes go in afterwards.
    std::vector<std::string> entries = kEntries;
    // Two tildes hold the place of the two bad bytes. The entry has the same length either way, 21
    // bytes, so the lengths stored in the file stay right when the bytes are swapped.
    entries[2] = "COMMENT=not UTF-8: ~~";
    EXPECT_TRUE(SetFirstComments(path, entries));
    std::string bytes = ReadFile(path);
    // Nine bytes are replaced by nine: "UTF-8: " is 7 and the pair after it 2. This has to follow
    // SetFirstComments, which writes the text searched for; if the text were absent, replace would
    // throw on the position.
    bytes.replace(bytes.find("UTF-8: ~~"), 9, "UTF-8: \xff\xfe");
    WriteFile(path, bytes);
    return path;
  }

  // Each entry is a case of its own: line breaks inside and at the end of a value, multi-byte
  // UTF-8, bytes that are not UTF-8, a second title in lower case whose value contains "=", and an
  // empty value. Tests pick entries by index (0, 2 and 3), so the order matters.
  const std::vector<std::string> kEntries = {
      "TITLE=First line\nsecond line\n",
      "ARTIST=Caf\xc3\xa9 \xe2\x99\xab",
      "COMMENT=not UTF-8: \xff\xfe",
      "title=a=b",
      "EMPTY=",
  };
  TempDir dir_;
  RunOptions options_;
};

// Three files go through the same checks: one with many kinds of block, one with a cue sheet made
// by an import, and one in an Ogg container. The JSON is compared both with the text listing and
// with the blocks that ReadBlocks gets from the file.
TEST_F(JsonCliTest, ListGivesEveryBlockAsTheFileHoldsIt) {
  const std::string every = MakeEveryBlockFile("every.flac");
  const std::string cue = dir_.File("cue.flac");
  AudioSpec spec;
  spec.total_samples = 44100 * 12;
  spec.signal = Signal::kSilence;
  ASSERT_TRUE(MakeFlacFile(cue, spec));
  // The sheet sets a catalog number, pre-emphasis and an ISRC on track 1 only, and gives track 2
  // two indices, so set and unset fields both occur. The last index, 00:02:42, is 2 seconds and
  // 42/75 of a second in, well within the audio.
  WriteFile(dir_.File("a.cue"),
            "CATALOG 1234567890123\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    FLAGS PRE\n"
            "    ISRC USS1Z9900001\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
            "    INDEX 00 00:01:21\n    INDEX 01 00:02:42\n");
  ASSERT_EQ(Run({"--import-cuesheet-from=a.cue", "cue.flac"}).status, 0);
  AudioSpec ogg_spec;
  ogg_spec.ogg = true;
  const std::string ogg = dir_.File("o.oga");
  ASSERT_TRUE(MakeFlacFile(ogg, ogg_spec, {}));

  const struct { std::string file; } kCases[] = {{"every.flac"}, {"cue.flac"}, {"o.oga"}};
  for (const auto& c : kCases) {
    const RunResult text = Run({"--list", c.file});
    const RunResult r = Run({"--list", "--json", c.file});
    ASSERT_EQ(r.status, 0) << c.file << r.err;
    EXPECT_EQ(r.err, "") << c.file;
    const std::vector<json> objects = Objects(r, c.file);
    ASSERT_EQ(objects.size(), 1u) << c.file;
    EXPECT_EQ(objects[0]["kind"], "file");
    EXPECT_EQ(objects[0]["file"], c.file);
    EXPECT_EQ(objects[0]["status"], "ok");
    // The second argument is true for the Ogg file alone, so that the block reader opens it as Ogg
    // FLAC.
    const std::vector<BlockPtr> blocks = ReadBlocks(dir_.File(c.file), c.file == "o.oga");
    const json& listed = objects[0]["blocks"];
    ASSERT_EQ(listed.size(), blocks.size()) << c.file;
    // As many blocks, with the same numbers and types, as the text shows.
    size_t headers = 0;
    for (const std::string& line : Lines(text.out)) {
      // rfind with position 0 tests for a prefix: just the lines that begin a block count, and the
      // field lines under them are skipped.
      if (line.rfind("METADATA block #", 0) != 0) continue;
      // Stops the test if the text shows more blocks than the JSON, before the index runs past the
      // array; the count after the loop catches the opposite case.
      ASSERT_LT(headers, listed.size());
      EXPECT_EQ("METADATA block #" + std::to_string(listed[headers]["number"].get<unsigned>()),
                line);
      ++headers;
    }
    EXPECT_EQ(headers, blocks.size()) << c.file;
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(listed[i]["number"], i);
      ExpectBlockMatches(listed[i], *blocks[i], c.file);
    }
  }

  // Text that is not UTF-8 keeps every byte, as base64.
  const json tags = ParseJsonLines(Run({"--list", "--json", "every.flac"}).out)[0]["blocks"][1];
  // The value is 13 bytes, 11 of readable text and then 0xff 0xfe. Base64 takes them in threes, so
  // four full groups leave one byte over, and the fifth group ends in "==".
  EXPECT_EQ(tags["tags"][2]["value"], json({{"base64", "bm90IFVURi04OiD//g=="}}));
  EXPECT_EQ(tags["tags"][0]["value"], "First line\nsecond line\n");
}

TEST_F(JsonCliTest, TheBlockSelectionApplies) {
  MakeEveryBlockFile("every.flac");
  // Selected blocks keep the numbers they have in the file: picking PICTURE and APPLICATION gives
  // 3 and 5, not 0 and 1. A number the file does not have, such as 99, is passed over, and when
  // nothing is left the file still gets its object, with no blocks to list.
  const struct {
    std::vector<std::string> selection;
    std::vector<unsigned> numbers;
  } kCases[] = {
      {{"--block-type=PICTURE,APPLICATION"}, {3, 5}},
      {{"--except-block-type=STREAMINFO,PADDING,PICTURE"}, {1, 3, 4, 6}},
      {{"--block-number=0,6,99"}, {0, 6}},
      {{"--block-number=99"}, {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.selection;
    args.insert(args.end(), {"--list", "--json", "every.flac"});
    const std::vector<json> objects = Objects(Run(args), c.selection[0]);
    ASSERT_EQ(objects.size(), 1u);
    std::vector<unsigned> numbers;
    for (const json& block : objects[0]["blocks"]) numbers.push_back(block["number"]);
    EXPECT_EQ(numbers, c.numbers) << c.selection[0];
  }
}

TEST_F(JsonCliTest, ShowOperationsGiveTheTextValuesAsNamedNumbers) {
  const std::string every = MakeEveryBlockFile("every.flac");
  // The options and the JSON fields do not share a spelling throughout: --show-bps is answered by
  // bits_per_sample.
  const struct {
    const char* option;
    const char* field;
  } kCases[] = {
      {"--show-md5sum", "md5sum"},
      {"--show-min-blocksize", "min_blocksize"},
      {"--show-max-blocksize", "max_blocksize"},
      {"--show-min-framesize", "min_framesize"},
      {"--show-max-framesize", "max_framesize"},
      {"--show-sample-rate", "sample_rate"},
      {"--show-channels", "channels"},
      {"--show-bps", "bits_per_sample"},
      {"--show-total-samples", "total_samples"},
  };
  // Held by value on purpose: the parsed vector is a temporary that ends with this statement, and
  // a reference into it would dangle.
  const json listed = ParseJsonLines(Run({"--list", "--json", "every.flac"}).out)[0]["blocks"][0];
  for (const auto& c : kCases) {
    const RunResult text = Run({c.option, "every.flac"});
    const RunResult r = Run({c.option, "--json", "every.flac"});
    const std::vector<json> objects = Objects(r, c.option);
    ASSERT_EQ(objects.size(), 1u) << c.option;
    const json& value = objects[0][c.field];
    // A string is taken with get because dump would put quotes around it; for a number dump gives
    // the plain decimal digits that the text run prints.
    EXPECT_EQ(value.is_string() ? value.get<std::string>() : value.dump() + "", Lines(text.out)[0])
        << c.option;
    // Every field but md5sum must be a JSON number. The comparison above would not notice a number
    // written as a string, since it turns both forms into the same text.
    EXPECT_EQ(value.is_number_unsigned(), std::string(c.field) != "md5sum") << c.option;
    // The same name and value as in the listing's STREAMINFO block.
    EXPECT_EQ(value, listed[c.field]) << c.option;
  }
  // A set operation prints nothing, not even the name it prints in text.
  const RunResult set = Run({"--set-channels=1", "--with-filename", "--json", "every.flac"});
  // The raw output is compared, not the parsed object, because parsing sorts the keys. This fixes
  // the field order, the lack of spaces and the single newline at the end.
  EXPECT_EQ(set.out, "{\"kind\":\"file\",\"file\":\"every.flac\",\"status\":\"ok\"}\n");
}

TEST_F(JsonCliTest, TagsAreGivenExactlyAsStoredInTheirOrder) {
  MakeEveryBlockFile("every.flac");
  const std::string bare = dir_.File("bare.flac");
  ASSERT_TRUE(MakeFlacFile(bare));
  ASSERT_TRUE(RemoveVorbisComments(bare));
  // Three operations in one run fill one object per file. --show-tag and --export-tags-to both add
  // to "tags" in the order given, so the first file has 2 + 5 = 7 tags and the two titles appear
  // twice.
  const RunResult r = Run({"--show-tag=title", "--show-vendor-tag", "--export-tags-to=-", "--json",
                           "every.flac", "bare.flac"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<json> objects = Objects(r, "tags");
  ASSERT_EQ(objects.size(), 2u);
  // The TITLE entries (in any letter case), then every entry of the export.
  std::vector<std::string> entries;
  for (const json& tag : objects[0]["tags"]) entries.push_back(EntryOf(tag));
  std::vector<std::string> expected = {kEntries[0], kEntries[3]};
  expected.insert(expected.end(), kEntries.begin(), kEntries.end());
  EXPECT_EQ(entries, expected);
  // The name keeps its stored letter case, and the entry is split at its first "=", so "title=a=b"
  // has the value "a=b".
  EXPECT_EQ(objects[0]["tags"][1], json({{"name", "title"}, {"value", "a=b"}}));
  EXPECT_EQ(objects[0]["vendor"], "test vendor");
  // A file without a VORBIS_COMMENT block has no tags and no vendor string.
  EXPECT_EQ(objects[1]["tags"], json::array());
  // Null tells a file without a vendor string from one whose vendor string is empty.
  EXPECT_TRUE(objects[1]["vendor"].is_null());

  // The text export fails for the value that is not UTF-8; JSON loses
  // nothing and does not.
  const RunResult text = Run({"--export-tags-to=-", "every.flac"});
  EXPECT_EQ(text.status, 1);
}

TEST_F(JsonCliTest, ExportsToStandardOutputBecomeFields) {
  MakeEveryBlockFile("every.flac");
  const RunResult text = Run({"--export-picture-to=-", "every.flac"});
  const std::vector<json> picture =
      Objects(Run({"--export-picture-to=-", "--json", "every.flac"}), "picture");
  ASSERT_EQ(picture.size(), 1u);
  // The text run writes the bare picture bytes to standard output, so the decoded field must equal
  // that output. The next check ties both to the stored data, so that two empty results could not
  // pass.
  EXPECT_EQ(DecodeBase64(picture[0]["picture_data"]), text.out);
  EXPECT_EQ(text.out, std::string(kPictureData, sizeof kPictureData - 1));

  const std::string cue = dir_.File("cue.flac");
  AudioSpec spec;
  spec.total_samples = 44100 * 12;
  spec.signal = Signal::kSilence;
  ASSERT_TRUE(MakeFlacFile(cue, spec));
  WriteFile(dir_.File("a.cue"), "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(Run({"--import-cuesheet-from=a.cue", "cue.flac"}).status, 0);
  const RunResult sheet = Run({"--export-cuesheet-to=-", "cue.flac"});
  const std::vector<json> objects =
      Objects(Run({"--export-cuesheet-to=-", "--json", "cue.flac"}), "cuesheet");
  ASSERT_EQ(objects.size(), 1u);
  // The sheet is one string with its line breaks inside, equal to the text run's output to the
  // last byte.
  EXPECT_EQ(objects[0]["cuesheet"], sheet.out);
}

TEST_F(JsonCliTest, EveryFileGetsItsObjectInOrderFailedOnesWithTheirMessages) {
  const std::string good = dir_.File("good.flac");
  ASSERT_TRUE(MakeFlacFile(good));
  ASSERT_TRUE(MakeFlacFile(dir_.File("other.flac")));
  WriteFile(dir_.File("text.flac"), "not FLAC at all");
  const std::string odd_name = "\xff\xfe.flac";
  ASSERT_TRUE(MakeFlacFile(dir_.File(odd_name)));
  // The operation is args[0] and the files follow, so objects[i] belongs to args[i + 1] throughout
  // the loop. Good files stand before, between and after the bad ones, which shows that a failure
  // does not end the run.
  const std::vector<std::vector<std::string>> kRuns = {
      {"--show-sample-rate", "good.flac", "missing.flac", "text.flac", odd_name, "other.flac"},
      {"--list", "good.flac", "missing.flac", "text.flac", odd_name, "other.flac"},
  };
  for (const std::vector<std::string>& args : kRuns) {
    const RunResult text = Run(args);
    std::vector<std::string> json_args = args;
    // The option goes into a copy; in args itself it would shift the file names by one place.
    json_args.insert(json_args.begin(), "--json");
    const RunResult r = Run(json_args);
    // Standard error and the status are those of the text run.
    EXPECT_EQ(r.err, text.err) << args[0];
    EXPECT_EQ(r.status, text.status) << args[0];
    EXPECT_EQ(r.status, 1) << args[0];
    const std::vector<json> objects = Objects(r, args[0]);
    ASSERT_EQ(objects.size(), 5u) << args[0];
    std::vector<std::string> all_messages;
    for (size_t i = 0; i < objects.size(); ++i) {
      EXPECT_EQ(TextBytes(objects[i]["file"]), args[i + 1]) << args[0];
      const bool fails = args[i + 1] == "missing.flac" || args[i + 1] == "text.flac";
      EXPECT_EQ(objects[i]["status"], fails ? "failed" : "ok") << args[0] << " " << args[i + 1];
      // "messages" must be present for the failed files and absent for the others, not there as an
      // empty array.
      EXPECT_EQ(objects[i].contains("messages"), fails) << args[0] << " " << args[i + 1];
      if (!fails) continue;
      const std::string first = TextBytes(objects[i]["messages"][0]);
      EXPECT_EQ(first.rfind(args[i + 1] + ": ERROR: reading metadata", 0), 0u) << first;
      for (const json& line : objects[i]["messages"]) all_messages.push_back(TextBytes(line));
    }
    // Together the messages are standard error, line for line.
    EXPECT_EQ(all_messages, Lines(r.err)) << args[0];
    // A name that is not UTF-8 is given as its bytes.
    EXPECT_EQ(objects[3]["file"], json({{"base64", "//4uZmxhYw=="}}));
  }
}

// A run refused before any file is read (seek points for an Ogg FLAC file)
// still gives every file its object: failed, with the refusal where it is
// the file's.
TEST_F(JsonCliTest, ARefusedRunGivesEveryFileItsFailedObject) {
  AudioSpec spec;
  spec.ogg = true;
  ASSERT_TRUE(MakeFlacFile(dir_.File("x.oga"), spec));
  ASSERT_TRUE(MakeFlacFile(dir_.File("a.flac")));
  WriteFile(dir_.File("F.cue"), "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  // Taken before the runs and compared after both, to show that a refused run leaves the Ogg file
  // as it was.
  const FileSnapshot before = Snapshot(dir_.File("x.oga"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--add-seekpoint=10x", "a.flac", "x.oga"},
        std::vector<std::string>{"--import-cuesheet-from=F.cue", "x.oga"}}) {
    const RunResult text = Run(args);
    std::vector<std::string> json_args = args;
    json_args.insert(json_args.begin(), "--json");
    const RunResult r = Run(json_args);
    EXPECT_EQ(r.err, text.err) << args[0];
    EXPECT_EQ(r.status, 1) << args[0];
    const std::vector<json> objects = Objects(r, args[0]);
    // The first run has three arguments and so two objects, the second has two and so one. In both
    // the Ogg file comes last, which is why objects.back() is used below.
    ASSERT_EQ(objects.size(), args.size() - 1) << args[0] << r.out;
    for (size_t i = 0; i < objects.size(); ++i) {
      EXPECT_EQ(objects[i]["file"], args[i + 1]) << args[0];
      EXPECT_EQ(objects[i]["status"], "failed") << args[0];
    }
    const json& ogg = objects.back();
    ASSERT_TRUE(ogg.contains("messages")) << args[0];
    EXPECT_EQ(ogg["messages"], json(Lines(text.err))) << args[0];
    // With two files the first is a.flac, which is not at fault and must have no messages. With
    // one file the front object is the Ogg file itself, and the size test lets its messages stand.
    EXPECT_FALSE(objects.front().contains("messages") && objects.size() > 1) << args[0];
  }
  EXPECT_EQ(Snapshot(dir_.File("x.oga")), before);
}

// The check's report as JSON: one object per file in the order given, its
// findings the lines of the text report, with the places as fields.
TEST_F(JsonCliTest, CheckGivesTheFindingsOfTheTextReport) {
  ASSERT_TRUE(MakeFlacFile(dir_.File("good.flac")));
  WriteFile(dir_.File("text.flac"), "not FLAC at all");
  const std::string damaged = dir_.File("damaged.flac");
  ASSERT_TRUE(MakeFlacFile(damaged));
  std::string bytes = ReadFile(damaged);
  // Flipping bits with a nonzero mask is sure to change the byte, whatever it was, and leaves the
  // file's length the same.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  WriteFile(damaged, bytes);
  const std::vector<std::string> files = {"good.flac", "damaged.flac", "missing.flac", "text.flac"};
  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), files.begin(), files.end());
  const RunResult text = Run(args);
  args.insert(args.begin(), "--json");
  const RunResult r = Run(args);
  EXPECT_EQ(r.err, text.err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.status, text.status);
  const std::vector<json> objects = Objects(r, "--check");
  ASSERT_EQ(objects.size(), files.size());
  // The text report is rebuilt from the JSON fields and compared as a whole at the end, so a
  // finding lost, added or moved in either form fails the test.
  std::vector<std::string> lines;
  for (size_t i = 0; i < objects.size(); ++i) {
    const json& object = objects[i];
    EXPECT_EQ(TextBytes(object["file"]), files[i]);
    const json& check = object["check"];
    // The status follows the count of errors, not whether there are findings.
    EXPECT_EQ(object["status"], check["errors"] == 0 ? "ok" : "failed") << files[i];
    if (check["findings"].empty()) lines.push_back(files[i] + ": ok");
    for (const json& finding : check["findings"]) {
      std::string place;
      // Joins the parts of a place with ", ". For example, a finding with block 2 of type PADDING
      // and byte 900 gives "block 2 (PADDING), byte 900", followed by ": " and the text. One
      // without a place gets neither.
      const auto part = [&place](const std::string& s) {
        place += (place.empty() ? "" : ", ") + s;
      };
      if (finding.contains("block")) {
        part("block " + finding["block"].dump() + " (" + finding["block_type"].get<std::string>() +
             ")");
      }
      if (finding.contains("sample")) part("sample " + finding["sample"].dump());
      if (finding.contains("byte")) part("byte " + finding["byte"].dump());
      lines.push_back(files[i] + ": " + finding["severity"].get<std::string>() + ": " +
                      (place.empty() ? "" : place + ": ") + TextBytes(finding["text"]));
    }
  }
  EXPECT_EQ(objects[0]["status"], "ok");
  for (size_t i = 1; i < objects.size(); ++i) EXPECT_EQ(objects[i]["status"], "failed") << i;
  EXPECT_EQ(lines, Lines(text.out));
}

// Adds two tones that differ in level and pitch, so that their track gains differ and swapped
// results would show.
class JsonReplayGainCliTest : public JsonCliTest {
 protected:
  void SetUp() override {
    // Sets the working directory that Run uses; without it the bare file names would not be found.
    JsonCliTest::SetUp();
    AudioSpec loud;
    loud.total_samples = 44100 * 2;
    loud.amplitude = 0.8;
    ASSERT_TRUE(MakeFlacFile(dir_.File("a.flac"), loud));
    AudioSpec quiet = loud;
    quiet.amplitude = 0.1;
    quiet.frequency = 1000;
    ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac"), quiet));
  }

  // Splits each entry at its first "=". A repeated name keeps its last value, and a name that is
  // absent reads as an empty string, which then fails the comparison with a formatted number.
  std::map<std::string, std::string> Tags(const std::string& name) {
    std::map<std::string, std::string> tags;
    for (const std::string& entry : FirstCommentEntries(dir_.File(name))) {
      const size_t equals = entry.find('=');
      tags[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return tags;
  }

  // The format must hold exactly one conversion for a double; text beyond 63 characters is cut.
  static std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
  }
};

TEST_F(JsonReplayGainCliTest, ValuesAreTheTagsBeforeTheirRounding) {
  // The second pass runs on the files the first one tagged, so the 2.0 values are checked against
  // tags that replaced those of 1.0.
  for (const bool r128 : {false, true}) {
    std::vector<std::string> args = {"--add-replay-gain", "--json", "a.flac", "b.flac"};
    if (r128) args.push_back("--ebu-r128");
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<json> objects = Objects(r, r128 ? "2.0" : "1.0");
    ASSERT_EQ(objects.size(), 3u);
    const json& album = objects[2];
    EXPECT_EQ(album["kind"], "album");
    EXPECT_EQ(album["operation"], "add-replay-gain");
    EXPECT_EQ(album["files"], json({"a.flac", "b.flac"}));
    EXPECT_EQ(album["replay_gain"]["version"], r128 ? 2 : 1);
    // The two versions write their tags differently: a gain of 3.456 is "+3.46 dB" in 1.0 and
    // "3.46 dB" in 2.0, and a peak of 0.5 has eight decimals in 1.0 and six in 2.0.
    const char* gain = r128 ? "%.2f dB" : "%+2.2f dB";
    const char* peak = r128 ? "%.6f" : "%1.8f";
    for (size_t i = 0; i < 2; ++i) {
      const std::string name = i == 0 ? "a.flac" : "b.flac";
      SCOPED_TRACE(name + (r128 ? " 2.0" : " 1.0"));
      const json& values = objects[i]["replay_gain"];
      EXPECT_EQ(objects[i]["file"], name);
      EXPECT_EQ(values["album"], album["replay_gain"]["album"]);
      std::map<std::string, std::string> tags = Tags(name);
      for (const char* part : {"track", "album"}) {
        const std::string upper = part == std::string("track") ? "TRACK" : "ALBUM";
        const json& v = values[part];
        EXPECT_EQ(Format(gain, v["gain_db"]), tags["REPLAYGAIN_" + upper + "_GAIN"]);
        EXPECT_EQ(Format(peak, v["peak"]), tags["REPLAYGAIN_" + upper + "_PEAK"]);
        if (!r128) continue;
        EXPECT_EQ(Format("%.2f dB", v["range_lu"]), tags["REPLAYGAIN_" + upper + "_RANGE"]);
        // ReplayGain 2.0 aims at -18 LUFS, so loudness and gain add up to -18: a gain of 5 dB
        // means -23 LUFS. Both fields are unrounded, which allows a comparison this strict.
        EXPECT_DOUBLE_EQ(v["loudness_lufs"].get<double>(), -18.0 - v["gain_db"].get<double>());
        // The peak is a linear factor and this its level in decibels: 0.5 gives about -6.02.
        EXPECT_DOUBLE_EQ(v["true_peak_dbtp"].get<double>(),
                         20 * std::log10(v["peak"].get<double>()));
      }
    }
    // Full precision: the quiet file's gain is not a number of two decimals.
    const double b_gain = objects[1]["replay_gain"]["track"]["gain_db"];
    // Rounds to two decimals and expects a difference; a value read back from the tag's text would
    // be equal.
    EXPECT_NE(b_gain, std::round(b_gain * 100) / 100);
    EXPECT_NE(objects[0]["replay_gain"]["track"], objects[1]["replay_gain"]["track"]);
  }
}

TEST_F(JsonReplayGainCliTest, ScanGivesTheScanLineValuesAndPrintsNoText) {
  for (const bool r128 : {false, true}) {
    std::vector<std::string> args = {"--scan-replay-gain", "a.flac", "b.flac"};
    if (r128) args.push_back("--ebu-r128");
    const RunResult text = Run(args);
    args.push_back("--json");
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<json> objects = Objects(r, "scan");
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[2]["operation"], "scan-replay-gain");
    const std::vector<std::string> lines = Lines(text.out);
    for (size_t i = 0; i < 2; ++i) {
      const json& v = objects[i]["replay_gain"];
      // A scan line is the name and a colon, then album gain, album peak, track gain and track
      // peak with six decimals each. The album values come first, and each format brings its own
      // leading space.
      const std::string line =
          TextBytes(objects[i]["file"]) + ":" + Format(" %f", v["album"]["gain_db"]) +
          Format(" %f", v["album"]["peak"]) + Format(" %f", v["track"]["gain_db"]) +
          Format(" %f", v["track"]["peak"]);
      EXPECT_EQ(line, lines[i]) << r128;
    }
  }
}

TEST_F(JsonReplayGainCliTest, SilenceHasNoLoudnessAndAFailureNamesTheFileItStoppedAt) {
  AudioSpec silent;
  silent.signal = Signal::kSilence;
  ASSERT_TRUE(MakeFlacFile(dir_.File("s.flac"), silent));
  const RunResult r = Run({"--scan-replay-gain", "--ebu-r128", "--json", "s.flac", "a.flac"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> objects = Objects(r, "silence");
  ASSERT_EQ(objects.size(), 3u);
  const json& track = objects[0]["replay_gain"]["track"];
  // Silence has no finite loudness, and the logarithm of a zero peak is minus infinity. JSON has
  // no number for that, so the decibel fields are null while the linear peak stays a plain 0.
  EXPECT_TRUE(track["gain_db"].is_null());
  EXPECT_TRUE(track["loudness_lufs"].is_null());
  EXPECT_TRUE(track["true_peak_dbtp"].is_null());
  EXPECT_EQ(track["peak"], 0.0);
  // The run succeeds and the silent file still has a message, so "messages" alone does not mean
  // failure; "status" does.
  EXPECT_EQ(objects[0]["messages"].size(), 1u);
  EXPECT_FALSE(objects[1].contains("messages"));

  // ReplayGain 1.0 wants one sample rate for the album.
  AudioSpec other;
  other.sample_rate = 48000;
  ASSERT_TRUE(MakeFlacFile(dir_.File("c.flac"), other));
  // The odd file stands in the middle, so there is a file of the album on either side of it to
  // check.
  const RunResult text = Run({"--add-replay-gain", "a.flac", "c.flac", "b.flac"});
  const RunResult failed = Run({"--add-replay-gain", "--json", "a.flac", "c.flac", "b.flac"});
  EXPECT_EQ(failed.status, text.status);
  EXPECT_EQ(failed.err, text.err);
  const std::vector<json> results = Objects(failed, "failure");
  ASSERT_EQ(results.size(), 4u);
  // The file the album cannot take fails, and each other one is left out.
  EXPECT_EQ(results[1]["status"], "failed");
  // json::array makes sure that the single message is compared as an array of one and not as a
  // bare string.
  EXPECT_EQ(results[1]["messages"], json::array({Lines(text.err)[0]}));
  for (const size_t i : {0u, 2u}) {
    EXPECT_EQ(results[i]["status"], "failed");
    EXPECT_EQ(results[i]["messages"],
              json::array({results[i]["file"].get<std::string>() +
                           ": ERROR: --add-replay-gain left out: c.flac, of the same album, "
                           "failed"}));
  }
  EXPECT_EQ(results[3]["kind"], "album");
  EXPECT_EQ(results[3]["status"], "failed");
  // Not even a.flac, which comes before the file that failed, reports values: the album gives
  // results as a whole or not at all.
  for (const json& object : results) EXPECT_FALSE(object.contains("replay_gain"));
}

TEST(JsonSchemaTest, RejectsWhatNoRunWrites) {
  // A valid object has to pass first; otherwise a schema that refused everything would pass the
  // checks below.
  const json good = {{"kind", "file"}, {"file", "a.flac"}, {"status", "ok"}, {"sample_rate", 8}};
  EXPECT_EQ(SchemaErrors(good), "");
  // The cases are a status outside the known ones, a number given as a string, an unknown field,
  // text that is not base64, a STREAMINFO block without its own fields, and an album with neither
  // files nor an operation.
  const json kBad[] = {
      {{"kind", "file"}, {"file", "a.flac"}, {"status", "maybe"}},
      {{"kind", "file"}, {"file", "a.flac"}, {"status", "ok"}, {"sample_rate", "8"}},
      {{"kind", "file"}, {"file", "a.flac"}, {"status", "ok"}, {"unknown", 1}},
      {{"kind", "file"}, {"file", {{"base64", "not base64!"}}}, {"status", "ok"}},
      {{"kind", "file"},
       {"file", "a.flac"},
       {"status", "ok"},
       {"blocks",
        {{{"number", 0},
          {"type", 1},
          {"type_name", "STREAMINFO"},
          {"is_last", true},
          {"length", 0}}}}},
      {{"kind", "album"}, {"files", json::array()}, {"status", "ok"}},
  };
  for (const json& bad : kBad) EXPECT_NE(SchemaErrors(bad), "") << bad.dump();
}

}  // namespace
