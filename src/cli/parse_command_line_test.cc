/*
 * Feeds made-up command lines to the option parser and checks the record it fills, the place where
 * the file names begin and the exact text on stderr. Parse builds an argument vector, captures
 * stderr around one ParseCommandLine call and hands back everything as a Parsed. The tests then
 * look at that value, some of them after running LinkCuedSeekpoints on its options as a separate
 * second step. Two tests walk kOptionTable row by row, so a new option is covered as soon as it
 * has a row. A few more call the field parsers and AppendToString directly, without a command
 * line.
 */
#include "cli/parse_command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/option_handlers.h"
#include "cli/option_table.h"

namespace {

using Strings = std::vector<std::string>;

// What one parse leaves behind. The file names are copied into strings because the argument vector
// they come from is gone once Parse returns.
struct Parsed {
  CommandOptions options;
  ParseResult result;
  Strings files;  // argv[first_file ..]
  std::string err;
};

// Takes the arguments by value because ParseCommandLine wants writable char pointers and reorders
// the vector, which must not touch the caller's strings. The program name goes in first, so the
// first argument of a test is argv[1].
Parsed Parse(Strings args) {
  args.insert(args.begin(), "tagsmith");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change from here on: an insertion
  // could move the strings and leave the pointers dangling.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Counted from args and not from argv, so that the closing null pointer is left out, as it is in
  // the argc that main receives.
  const int argc = static_cast<int>(args.size());
  Parsed p;
  // The capture spans just this one call. Google Test allows a single stderr capture at a time, so
  // calls of Parse cannot be nested inside another capture.
  testing::internal::CaptureStderr();
  p.result = ParseCommandLine(argc, argv.data(), &p.options);
  p.err = testing::internal::GetCapturedStderr();
  // Read after the call, when ParseCommandLine has moved the file names to the end of argv; before
  // it, first_file would mean nothing.
  for (int i = p.result.first_file; i < argc; ++i) p.files.push_back(argv[i]);
  return p;
}

// Reduces the operations to their kinds, so that one comparison of vectors checks their number and
// their order together.
std::vector<OperationKind> Kinds(const CommandOptions& options) {
  std::vector<OperationKind> kinds;
  for (const Operation& op : options.ops.operations) kinds.push_back(op.kind);
  return kinds;
}

TEST(OptionTableTest, HasEveryOptionOnceWithAHandlerAndItsOwnHelp) {
  std::set<std::string> names;
  // Failures name the row and the loop goes on, so one run reports every bad row.
  for (const OptionRow& row : kOptionTable) {
    EXPECT_NE(row.handler, nullptr) << row.name;
    // Rows that use AddOperation as their handler have to say in the row itself which kind of
    // operation they stand for.
    if (row.handler == AddOperation) {
      EXPECT_TRUE(row.kind.has_value()) << row.name;
    }
    // The insertion reports false for a name already in the set, which is how a duplicate row
    // shows up.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // The combination checks look the operation up by the row's kind.
    if (row.one_file != OneFileRule::kAnyFiles) {
      EXPECT_TRUE(row.kind.has_value()) << row.name;
    }
    // A row's help lines describe that option: they begin with its name.
    if (row.help != kNotInHelp && row.help[0] != '\0') {
      // Line breaks in front of the help text only set it apart from the entry above, so they are
      // skipped before the comparison: "\n--list" is compared from "--list" on.
      const std::string help = std::string(row.help).substr(strspn(row.help, "\n"));
      const std::string name = std::string("--") + row.name;
      EXPECT_EQ(help.substr(0, name.size()), name) << row.name;
      // The name must end here, or the help belongs to a longer option: for a row "remove", help
      // that begins "--remove-all" has a '-' in this place and fails. Help that stops right after
      // the name fails too, because strchr also finds the terminating null of the set.
      EXPECT_EQ(strchr("abcdefghijklmnopqrstuvwxyz0123456789-", help[name.size()]), nullptr)
          << row.name;
    }
  }
}

// Every row's operation comes out of its handler with the row's kind, counted
// as shorthand or major by that kind.
TEST(OptionTableTest, HandlersAppendTheKindOfTheirRow) {
  // Lists only the options that refuse a plain "x" or need a particular form. A new option with a
  // stricter argument needs an entry here, or the loop below fails on it.
  const struct {
    const char* argument;  // a good argument for the options that take one
    const char* option;
  } kArguments[] = {
      {"00112233445566778899aabbccddeeff", "set-md5sum"},
      {"4096", "set-min-blocksize"},
      {"4096", "set-max-blocksize"},
      {"100", "set-min-framesize"},
      {"100", "set-max-framesize"},
      {"44100", "set-sample-rate"},
      {"2", "set-channels"},
      {"16", "set-bps"},
      {"1000", "set-total-samples"},
      {"TITLE=x", "set-tag"},
      {"TITLE=x", "set-tag-from-file"},
      {"TITLE=x", "replace-tag"},
      {"TITLE=x", "replace-tag-from-file"},
      {"10x", "add-seekpoint"},
      {"100", "add-padding"},
  };
  for (const OptionRow& row : kOptionTable) {
    // A row without a kind promises no operation, so there is nothing to compare.
    if (!row.kind) continue;
    std::string argument = "x";
    for (const auto& a : kArguments) {
      if (strcmp(a.option, row.name) == 0) argument = a.argument;
    }
    // Each row gets a parse of its own, so the counters start from an empty record. An argument is
    // joined with "=", as in "--set-bps=16", and a flag is given bare.
    const Parsed p =
        Parse({std::string("--") + row.name + (row.has_argument ? "=" + argument : ""), "a.flac"});
    ASSERT_FALSE(p.result.has_errors) << row.name << ": " << p.err;
    ASSERT_FALSE(p.options.ops.operations.empty()) << row.name;
    // One option may append several operations, as remove-replay-gain does with seven, and all of
    // them must carry the kind of the row.
    for (const Operation& op : p.options.ops.operations) EXPECT_EQ(op.kind, *row.kind) << row.name;
    const size_t count = p.options.ops.operations.size();
    // One counter must hold all the operations and the other none, so an operation counted twice
    // or under the wrong heading is noticed.
    EXPECT_EQ(p.options.ops.num_major, IsMajorKind(*row.kind) ? count : 0) << row.name;
    EXPECT_EQ(p.options.ops.num_shorthand, IsMajorKind(*row.kind) ? 0 : count) << row.name;
  }
}

TEST(ParseCommandLineTest, PrefixWithFilenameFollowsTheFileCountUnlessGiven) {
  constexpr auto kNo = FilenamePrefix::kNo;
  constexpr auto kYes = FilenamePrefix::kYes;
  // Without an option, two files give kYes and one or none gives kNo. When both options are given
  // the last one wins, whatever the number of files.
  const struct {
    Strings args;
    FilenamePrefix prefix;
  } kCases[] = {
      {{"a.flac"}, kNo},
      {{"a.flac", "b.flac"}, kYes},
      {{}, kNo},
      {{"--with-filename", "a.flac"}, kYes},
      {{"--no-filename", "a.flac", "b.flac"}, kNo},
      {{"--no-filename", "--with-filename", "a.flac"}, kYes},
      {{"--with-filename", "--no-filename", "a.flac", "b.flac"}, kNo},
      {{"a.flac", "--show-tag", "b.flac"}, kNo},  // b.flac is the tag name
  };
  for (const auto& c : kCases) {
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.options.prefix_with_filename, c.prefix) << testing::PrintToString(c.args);
    EXPECT_FALSE(p.result.has_errors);
  }
}

TEST(ParseCommandLineTest, LeavesTheFileNamesAtTheEndOfArgv) {
  // With the program name argv has nine entries. The option words "--list", "--block-number", "1"
  // and "--" move to the front and fill places 1 to 4, so the files start at 5. A lone "-" is a
  // file name, and "--c" is one as well because it follows "--".
  const Parsed p = Parse({"a.flac", "--list", "b.flac", "--block-number", "1", "-", "--", "--c"});
  EXPECT_EQ(p.files, (Strings{"a.flac", "b.flac", "-", "--c"}));
  EXPECT_EQ(p.result.first_file, 5);
  EXPECT_EQ(p.options.prefix_with_filename, FilenamePrefix::kYes);
}

TEST(ParseCommandLineTest, JsonIsAFlagAnyPrefixOfWhichNamesIt) {
  EXPECT_FALSE(Parse({"a.flac"}).options.json);
  // Even "--j" is enough as long as no other option begins with that letter; adding one would make
  // this case ambiguous and fail here.
  for (const char* option : {"--json", "--jso", "--j"}) {
    const Parsed p = Parse({option, "a.flac"});
    EXPECT_EQ(p.err, "") << option;
    EXPECT_FALSE(p.result.has_errors) << option;
    EXPECT_TRUE(p.options.json) << option;
    EXPECT_TRUE(p.options.ops.operations.empty()) << option;
  }
  // A flag refuses an argument instead of ignoring it. The message begins with the same program
  // name that Parse puts in argv[0].
  const Parsed p = Parse({"--json=yes", "a.flac"});
  EXPECT_TRUE(p.result.has_errors);
  EXPECT_EQ(p.err, "tagsmith: option `--json' doesn't allow an argument\n");
}

TEST(ParseCommandLineTest, FlagsAndDefaults) {
  // A command line with no options shows the defaults: conversion, padding and cued seekpoints are
  // on, and the options below switch them off.
  Parsed p = Parse({"a.flac"});
  EXPECT_FALSE(p.options.preserve_modtime);
  EXPECT_TRUE(p.options.utf8_convert);
  EXPECT_TRUE(p.options.use_padding);
  EXPECT_TRUE(p.options.cued_seekpoints);
  EXPECT_FALSE(p.options.show_long_help);
  EXPECT_FALSE(p.options.show_version);
  EXPECT_FALSE(p.options.application_data_format_is_hexdump);

  // Shortened names are used on purpose, so these also have to stay unambiguous. Assigning a new
  // Parsed replaces the whole record, and nothing carries over from the parse above.
  p = Parse({"--pres", "--no-utf8", "--dont", "--no-cued", "--help", "--vers",
             "--application-data-format=hexdump"});
  EXPECT_EQ(p.err, "");
  EXPECT_TRUE(p.options.preserve_modtime);
  EXPECT_FALSE(p.options.utf8_convert);
  EXPECT_FALSE(p.options.use_padding);
  EXPECT_FALSE(p.options.cued_seekpoints);
  EXPECT_TRUE(p.options.show_long_help);
  EXPECT_TRUE(p.options.show_version);
  EXPECT_TRUE(p.options.application_data_format_is_hexdump);
  EXPECT_TRUE(p.options.ops.operations.empty());

  // The later of two formats wins, so "text" must clear what "hexdump" has set and not merely
  // leave it alone.
  p = Parse({"--application-data-format=hexdump", "--application-data-format=text"});
  EXPECT_FALSE(p.options.application_data_format_is_hexdump);
}

TEST(ParseCommandLineTest, OperationsInCommandLineOrderWithCounters) {
  // "--remove" is also the beginning of "--remove-all" and other names, but an exact match wins
  // over longer candidates, so it is not ambiguous.
  const Parsed p =
      Parse({"--show-md5sum", "--show-min-blocksize", "--show-max-blocksize",
             "--show-min-framesize", "--show-max-framesize", "--show-sample-rate",
             "--show-channels", "--show-bps", "--show-total-samples", "--show-vendor-tag",
             "--remove-all-tags", "--add-replay-gain", "--scan-replay-gain", "--list", "--append",
             "--remove", "--remove-all", "--merge-padding", "--sort-padding"});
  EXPECT_EQ(p.err, "");
  using K = OperationKind;
  EXPECT_EQ(
      Kinds(p.options),
      (std::vector<K>{K::kShowMd5sum, K::kShowMinBlocksize, K::kShowMaxBlocksize,
                      K::kShowMinFramesize, K::kShowMaxFramesize, K::kShowSampleRate,
                      K::kShowChannels, K::kShowBps, K::kShowTotalSamples, K::kShowVendorTag,
                      K::kRemoveAllTags, K::kAddReplayGain, K::kScanReplayGain, K::kList,
                      K::kAppend, K::kRemove, K::kRemoveAll, K::kMergePadding, K::kSortPadding}));
  // Of the 19 options the first 13, up to "--scan-replay-gain", count as shorthand and the 6 from
  // "--list" on as major. Each operation is counted in just one of the two.
  EXPECT_EQ(p.options.ops.num_shorthand, 13u);
  EXPECT_EQ(p.options.ops.num_major, 6u);
}

TEST(ParseCommandLineTest, SetOptionsStoreTheirValueAndWarn) {
  const Parsed p =
      Parse({"--set-md5sum=000102030405060708090a0b0c0d0E0F", "--set-min-blocksize=16",
             "--set-max-blocksize=65535", "--set-min-framesize=0", "--set-max-framesize=16777215",
             "--set-sample-rate=44100", "--set-channels=8", "--set-bps=32",
             "--set-total-samples=68719476735", "--add-padding=16777215"});
  // The warnings checked at the end are not errors, so has_errors stays false although stderr is
  // not empty.
  EXPECT_FALSE(p.result.has_errors);
  const auto& ops = p.options.ops.operations;
  ASSERT_EQ(ops.size(), 10u);
  EXPECT_EQ(ops[0].kind, OperationKind::kSetMd5sum);
  // Each pair of hex digits gives one byte, so pair k holds the value k. The last two pairs,
  // "0E0F", are in upper case to show that both cases are read.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(ops[0].md5sum[k], k);
  using K = OperationKind;
  // Starts with the second operation, since the MD5 sum has a field of its own and is checked
  // above. The value is 64 bits wide because 68719476735 is 2^36 - 1 and would be cut off in 32
  // bits.
  const struct {
    OperationKind kind;
    uint64_t value;
  } kExpected[] = {
      {K::kSetMinBlocksize, 16},  {K::kSetMaxBlocksize, 65535},
      {K::kSetMinFramesize, 0},   {K::kSetMaxFramesize, 16777215},
      {K::kSetSampleRate, 44100}, {K::kSetChannels, 8},
      {K::kSetBps, 32},           {K::kSetTotalSamples, 68719476735u},
      {K::kAddPadding, 16777215},
  };
  // Entry i - 1 of the table belongs to operation i.
  for (size_t i = 1; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].kind, kExpected[i - 1].kind) << i;
    EXPECT_EQ(ops[i].value, kExpected[i - 1].value) << i;
  }
  std::string warnings;
  // The warnings come in the order of the options. "add-padding" is missing from the list because
  // it gives no warning.
  for (const char* name :
       {"set-md5sum", "set-min-blocksize", "set-max-blocksize", "set-min-framesize",
        "set-max-framesize", "set-sample-rate", "set-channels", "set-bps", "set-total-samples"}) {
    warnings += std::string("WARNING: undocumented option --") + name +
                " should be used with caution,\n"
                "         only for repairing a damaged STREAMINFO block\n";
  }
  EXPECT_EQ(p.err, warnings);
}

TEST(ParseCommandLineTest, AddPaddingReadsLikeStrtoul) {
  // As with strtoul, leading white space and a sign are accepted and reading stops at the first
  // character that is not a digit: " +12k" gives 12. Text without digits gives 0, and none of this
  // is reported as an error.
  const Parsed p = Parse({"--add-padding=abc", "--add-padding= +12k", "--add-padding=-0"});
  EXPECT_FALSE(p.result.has_errors);
  ASSERT_EQ(p.options.ops.operations.size(), 3u);
  EXPECT_EQ(p.options.ops.operations[0].value, 0u);
  EXPECT_EQ(p.options.ops.operations[1].value, 12u);
  EXPECT_EQ(p.options.ops.operations[2].value, 0u);
}

TEST(ParseCommandLineTest, TagOptions) {
  const Parsed p =
      Parse({"--show-tag=ARTIST", "--remove-tag=", "--remove-first-tag=A B}", "--set-tag=A=b=c",
             "--set-tag-from-file=LYRICS=song.txt", "--set-tag=NAME="});
  EXPECT_EQ(p.err, "");
  const auto& ops = p.options.ops.operations;
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[0].kind, OperationKind::kShowTag);
  EXPECT_EQ(ops[0].text, "ARTIST");
  EXPECT_EQ(ops[1].kind, OperationKind::kRemoveTag);
  // An empty tag name is accepted here, unlike in the options that set a tag.
  EXPECT_EQ(ops[1].text, "");
  EXPECT_EQ(ops[2].kind, OperationKind::kRemoveFirstTag);
  EXPECT_EQ(ops[2].text, "A B}");

  // Two splits are made. The option ends at the first "=", which leaves "A=b=c", and the field is
  // then divided at its own first "=" into "A" and "b=c", so a value may contain more of them.
  const FieldSpec& abc = ops[3].field_spec;
  EXPECT_EQ(ops[3].kind, OperationKind::kSetTag);
  EXPECT_EQ(abc.field, "A=b=c");
  EXPECT_EQ(abc.field_name, "A");
  EXPECT_EQ(abc.field_value, "b=c");
  EXPECT_EQ(abc.field_value_length, 3u);
  EXPECT_FALSE(abc.field_value_from_file);

  // Setting a tag from a file is the same kind of operation with a flag. At this stage the value
  // is still the file's name, not its contents.
  const FieldSpec& lyrics = ops[4].field_spec;
  EXPECT_EQ(ops[4].kind, OperationKind::kSetTag);
  EXPECT_EQ(lyrics.field_name, "LYRICS");
  EXPECT_EQ(lyrics.field_value, "song.txt");
  EXPECT_TRUE(lyrics.field_value_from_file);

  EXPECT_EQ(ops[5].field_spec.field_value, "");
  EXPECT_EQ(ops[5].field_spec.field_value_length, 0u);

  // A tag needs a name.
  for (const char* option : {"--set-tag==x", "--replace-tag==x", "--set-tag-from-file==f"}) {
    // The first "=" ends the option name, so the argument is "=x" and the field name in front of
    // its "=" is empty.
    const Parsed empty = Parse({option});
    // Takes the text between the dashes and the first "=": in "--set-tag==x" that sign is at index
    // 9, which leaves 7 characters, "set-tag".
    const std::string name(option + 2, strchr(option, '=') - option - 2);
    // Adding 2 steps over both "=" signs to "x"; the second of them is already part of the
    // expected message.
    EXPECT_EQ(empty.err, "ERROR (--" + name + "): malformed vorbis comment field \"=" +
                             std::string(strchr(option, '=') + 2) +
                             "\",\n       field name is empty\n")
        << option;
  }
}

TEST(ParseCommandLineTest, RemoveReplayGainRemovesTheTagsOfBothVersions) {
  const Parsed p = Parse({"--remove-replay-gain"});
  Strings names;
  for (const Operation& op : p.options.ops.operations) {
    EXPECT_EQ(op.kind, OperationKind::kRemoveTag);
    names.push_back(op.text);
  }
  // The comparison covers the order as well, so moving a name in the handler's list fails here.
  EXPECT_EQ(names,
            (Strings{"REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_GAIN",
                     "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK",
                     "REPLAYGAIN_TRACK_RANGE", "REPLAYGAIN_ALBUM_RANGE"}));
  // The counter follows the operations and not the options: a single option adds seven.
  EXPECT_EQ(p.options.ops.num_shorthand, 7u);
  EXPECT_EQ(p.options.ops.num_major, 0u);
}

TEST(ParseCommandLineTest, SeekpointsGatherInTheFirstAddSeekpoint) {
  const Parsed p = Parse({"--show-bps", "--add-seekpoint=10x", "--show-channels",
                          "--add-seekpoint=3.5s", "--add-seekpoint=X"});
  EXPECT_EQ(p.err, "");
  using K = OperationKind;
  // The later add-seekpoint options add no operation of their own, so five options leave three
  // operations, and the first one keeps its place between the two others.
  EXPECT_EQ(Kinds(p.options), (std::vector<K>{K::kShowBps, K::kAddSeekpoint, K::kShowChannels}));
  // Every point is followed by a ";", the last one too, so the next can be appended without
  // looking at what is there.
  EXPECT_EQ(p.options.ops.operations[1].seekpoint_spec, "10x;3.5s;X;");
  EXPECT_EQ(p.options.ops.num_shorthand, 3u);
}

TEST(ParseCommandLineTest, ImportAndExportOperationsKeepTheirText) {
  const Parsed p = Parse({"--import-tags-from=-", "--export-tags-to=t.txt",
                          "--import-cuesheet-from=a.cue", "--export-cuesheet-to=-",
                          "--import-picture-from=3||||cover.png", "--export-picture-to=x.png"});
  EXPECT_EQ(p.err, "");
  Strings texts;
  for (const Operation& op : p.options.ops.operations) texts.push_back(op.text);
  // The arguments are kept as typed. Neither "-" nor the parts of the picture specification are
  // interpreted during parsing.
  EXPECT_EQ(texts, (Strings{"-", "t.txt", "a.cue", "-", "3||||cover.png", "x.png"}));
  // No "--block-number" was given, so the export has no link.
  EXPECT_FALSE(p.options.ops.operations[5].block_number_link.has_value());
}

TEST(ParseCommandLineTest, PictureExportLinksTheFirstEarlierBlockNumber) {
  Parsed p = Parse({"--block-type=PICTURE", "--block-number=2", "--block-number=5",
                    "--export-picture-to=x.png", "--block-number=7"});
  EXPECT_EQ(p.err, "");
  const Operation& op = p.options.ops.operations.at(0);
  ASSERT_TRUE(op.block_number_link.has_value());
  // The link is an index into selection.arguments, where "--block-type" has place 0 and the first
  // "--block-number" place 1. An index still holds when a later option, here "--block-number=7",
  // makes the vector grow, whereas a pointer could dangle.
  EXPECT_EQ(*op.block_number_link, 1u);
  EXPECT_EQ(p.options.selection.arguments[*op.block_number_link].block_numbers, BlockNumberList{2});

  // A block number that comes after the export is not linked to it, so the order of these two
  // options matters.
  p = Parse({"--export-picture-to=x.png", "--block-number=2"});
  EXPECT_FALSE(p.options.ops.operations.at(0).block_number_link.has_value());
}

TEST(ParseCommandLineTest, BlockSelectionArgumentsInOrder) {
  const Parsed p = Parse({"--block-number=3,1,3", "--block-type=APPLICATION:abcd,PADDING",
                          "--except-block-type=SEEKTABLE", "--data-format=binary",
                          "--data-format=text", "--from-file=", "--from-file=x"});
  EXPECT_EQ(p.err, "");
  const BlockSelection& s = p.options.selection;
  // Each option adds one argument, however many numbers or types its list holds, and repeated
  // options are all kept.
  ASSERT_EQ(s.arguments.size(), 7u);
  EXPECT_TRUE(s.has_block_type);
  EXPECT_TRUE(s.has_except_block_type);
  EXPECT_EQ(s.arguments[0].kind, MajorArgumentKind::kBlockNumber);
  // The list is neither sorted nor freed of duplicates.
  EXPECT_EQ(s.arguments[0].block_numbers, (BlockNumberList{3, 1, 3}));
  EXPECT_EQ(s.arguments[1].kind, MajorArgumentKind::kBlockType);
  ASSERT_EQ(s.arguments[1].block_types.size(), 2u);
  EXPECT_TRUE(s.arguments[1].block_types[0].has_id);
  EXPECT_EQ(s.arguments[1].block_types[1].type, FLAC__METADATA_TYPE_PADDING);
  EXPECT_EQ(s.arguments[2].kind, MajorArgumentKind::kExceptBlockType);
  EXPECT_EQ(s.arguments[3].kind, MajorArgumentKind::kDataFormat);
  EXPECT_TRUE(s.arguments[3].is_binary);
  EXPECT_FALSE(s.arguments[4].is_binary);
  EXPECT_EQ(s.arguments[5].kind, MajorArgumentKind::kFromFile);
  // An empty file name is stored without an error.
  EXPECT_EQ(s.arguments[5].from_file, "");
  EXPECT_EQ(s.arguments[6].from_file, "x");
  // These options only choose or describe blocks. They add no operation, so an operation has to
  // come from another option.
  EXPECT_TRUE(p.options.ops.operations.empty());
}

TEST(ParseCommandLineTest, BadBlockTypeStillMarksTheSelection) {
  // Type names are matched with their letter case, so "padding" is refused where "PADDING" is
  // accepted. The flag for the selection is set all the same, and has_errors is what tells the
  // caller not to rely on it.
  const Parsed p = Parse({"--except-block-type=padding"});
  EXPECT_TRUE(p.result.has_errors);
  EXPECT_TRUE(p.options.selection.has_except_block_type);
  EXPECT_FALSE(p.options.selection.has_block_type);
}

TEST(ParseCommandLineTest, ListsGrowWithoutLosingEntries) {
  Strings args;
  // With 120 entries both vectors have to reallocate several times, which would expose a handler
  // that holds on to a reference across an append.
  for (int i = 0; i < 120; ++i) args.push_back("--show-tag=T" + std::to_string(i));
  for (int i = 0; i < 120; ++i) args.push_back("--block-number=" + std::to_string(i));
  const Parsed p = Parse(args);
  ASSERT_EQ(p.options.ops.operations.size(), 120u);
  ASSERT_EQ(p.options.selection.arguments.size(), 120u);
  EXPECT_EQ(p.options.ops.operations[119].text, "T119");
  EXPECT_EQ(p.options.selection.arguments[119].block_numbers, BlockNumberList{119});
}

TEST(LinkCuedSeekpointsTest, LinksTheImportToTheFirstSeekpointOperation) {
  Parsed p = Parse({"--show-bps"});
  LinkCuedSeekpoints(&p.options);
  EXPECT_EQ(p.options.ops.operations.size(), 1u);  // no import: nothing changes

  p = Parse({"--import-cuesheet-from=a.cue", "--show-bps"});
  LinkCuedSeekpoints(&p.options);
  auto& ops = p.options.ops.operations;
  // The import and "--show-bps" take places 0 and 1, so the appended operation has index 2. It
  // counts as shorthand like any other, which brings the counter to 3.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[2].kind, OperationKind::kAddSeekpoint);
  EXPECT_EQ(ops[2].seekpoint_spec, "");
  EXPECT_EQ(p.options.ops.num_shorthand, 3u);
  EXPECT_EQ(ops[0].seekpoint_link, 2u);

  // Both seekpoint options gather in operation 0, so the import is operation 1 and its link points
  // backwards. Nothing is appended when such an operation exists, whether it stands before or
  // after the import.
  p = Parse({"--add-seekpoint=10x", "--import-cuesheet-from=a.cue", "--add-seekpoint=X"});
  LinkCuedSeekpoints(&p.options);
  ASSERT_EQ(p.options.ops.operations.size(), 2u);
  EXPECT_EQ(p.options.ops.operations[1].seekpoint_link, 0u);
  EXPECT_EQ(p.options.ops.operations[0].seekpoint_spec, "10x;X;");
}

TEST(FieldParsersTest, FieldNamesAllowPrintableAsciiButEquals) {
  const char* violation = nullptr;
  // The empty name passes this check, so a caller that needs a name has to test for it separately.
  EXPECT_TRUE(ParseFieldName("", &violation));
  // The space and "}" are the two ends of the accepted range, and "<" and ">" are the neighbours
  // of the excluded "=".
  EXPECT_TRUE(ParseFieldName(" !}ARTIST<>", &violation));
  for (const std::string& bad : Strings{"A=B", "TAB\tX", "~", "\x7f", "caf\xc3\xa9", "\x1f"}) {
    // Cleared for every string, so that a message left from the one before cannot satisfy the
    // check below.
    violation = nullptr;
    EXPECT_FALSE(ParseFieldName(bad, &violation)) << bad;
    EXPECT_STREQ(violation, "field name contains invalid character");
  }
}

TEST(FieldParsersTest, FieldSpecSplitsAtTheFirstEquals) {
  FieldSpec spec;
  const char* violation = nullptr;
  EXPECT_FALSE(ParseFieldSpec("TITLE", &spec, &violation));
  EXPECT_STREQ(violation, "field contains no '=' character");
  EXPECT_FALSE(ParseFieldSpec("TI\x80TLE=x", &spec, &violation));
  EXPECT_STREQ(violation, "field name contains invalid character");
  // The rules for names do not apply to the value, which may hold bytes above 0x7f, a further "="
  // and a line break.
  ASSERT_TRUE(ParseFieldSpec("TITLE=caf\xc3\xa9=\n", &spec, &violation));
  EXPECT_EQ(spec.field, "TITLE=caf\xc3\xa9=\n");
  EXPECT_EQ(spec.field_name, "TITLE");
  EXPECT_EQ(spec.field_value, "caf\xc3\xa9=\n");
  // The length counts bytes, not characters: three for "caf", two for the accented letter, one for
  // "=" and one for the line break.
  EXPECT_EQ(spec.field_value_length, 7u);
}

TEST(AppendToStringTest, AppendsAndReportsTheLength) {
  std::string s;
  EXPECT_EQ(AppendToString(&s, ""), 0u);
  EXPECT_EQ(AppendToString(&s, "10x"), 3u);
  EXPECT_EQ(AppendToString(&s, ";"), 4u);
  // The result is the length after appending, except that appending nothing gives 0 even though
  // the string holds four characters. A caller cannot take 0 to mean that the string is empty.
  EXPECT_EQ(AppendToString(&s, ""), 0u);
  EXPECT_EQ(s, "10x;");
}

TEST(ParseCommandLineTest, KeepOnlyTagsChecksEveryNameOfItsList) {
  // An empty name is reported with the whole list, wherever in the list it stands. Names with
  // invalid characters are reported one by one, so "TITLE,A=B,C~D" gives two messages.
  const struct {
    const char* argument;
    const char* err;
  } kCases[] = {
      {"TITLE", ""},
      {"title,Artist,LYRICS", ""},
      {"", "ERROR (--keep-only-tags): empty field name in \"\"\n"},
      {"TITLE,,ARTIST", "ERROR (--keep-only-tags): empty field name in \"TITLE,,ARTIST\"\n"},
      {"TITLE,", "ERROR (--keep-only-tags): empty field name in \"TITLE,\"\n"},
      {"TITLE,A=B,C~D",
       "ERROR (--keep-only-tags): malformed vorbis comment field name \"A=B\",\n"
       "       field name contains invalid character\n"
       "ERROR (--keep-only-tags): malformed vorbis comment field name \"C~D\",\n"
       "       field name contains invalid character\n"},
  };
  for (const auto& c : kCases) {
    const Parsed p = Parse({std::string("--keep-only-tags=") + c.argument, "a.flac"});
    EXPECT_EQ(p.err, c.err) << c.argument;
    EXPECT_EQ(p.result.has_errors, *c.err != '\0') << c.argument;
    if (*c.err == '\0') {
      ASSERT_EQ(p.options.ops.operations.size(), 1u) << c.argument;
      // The list is stored as one string, with its commas and letter case unchanged, so it still
      // has to be split when it is used.
      EXPECT_EQ(p.options.ops.operations[0].text, c.argument);
    }
  }
}

TEST(ParseCommandLineTest, LibraryOptionsAndTheirArguments) {
  Parsed p = Parse({"--skip-tagged", "--avoid-clipping", "--threads=3", "a.flac"});
  EXPECT_FALSE(p.result.has_errors) << p.err;
  EXPECT_TRUE(p.options.skip_tagged);
  EXPECT_EQ(p.options.clip_limit, kDefaultClipLimit);
  EXPECT_EQ(p.options.jobs, 3u);
  // --clip-limit turns the switch on; its limit stands wherever the switch is.
  for (const Strings& args : {Strings{"--clip-limit=-0.5", "--avoid-clipping"},
                              Strings{"--avoid-clipping", "--clip-limit=-0.5"}}) {
    p = Parse(args);
    EXPECT_FALSE(p.result.has_errors) << p.err;
    EXPECT_EQ(p.options.clip_limit, -0.5) << args[0];
  }
  // The ends of the ranges are accepted: 0 dB here and 1024 threads below.
  EXPECT_EQ(Parse({"--clip-limit=0"}).options.clip_limit, 0.0);
  // Minus zero compares equal to zero, so only the sign bit shows that "-0" is stored as plain
  // zero.
  EXPECT_FALSE(std::signbit(*Parse({"--clip-limit=-0"}).options.clip_limit));
  EXPECT_EQ(Parse({"--threads=1024"}).options.jobs, 1024u);

  // These numbers are read more strictly than the one of "--add-padding": blanks before or after,
  // a unit and an empty argument are all refused. "nan" has its own case because it compares false
  // with both limits, so a test for values outside the range would let it through.
  const struct {
    const char* arg;
    const char* err;
  } kBad[] = {
      {"--threads=0",
       "ERROR (--threads): illegal number of threads \"0\", must be from 1 to 1024\n"},
      {"--threads=1025",
       "ERROR (--threads): illegal number of threads \"1025\", must be from 1 to 1024\n"},
      {"--threads=-2",
       "ERROR (--threads): illegal number of threads \"-2\", must be from 1 to 1024\n"},
      {"--threads=2x",
       "ERROR (--threads): illegal number of threads \"2x\", must be from 1 to 1024\n"},
      {"--clip-limit=0.1",
       "ERROR (--clip-limit): illegal limit \"0.1\", must be a number of dB from -60 to 0\n"},
      {"--clip-limit=-61",
       "ERROR (--clip-limit): illegal limit \"-61\", must be a number of dB from -60 to 0\n"},
      {"--clip-limit=",
       "ERROR (--clip-limit): illegal limit \"\", must be a number of dB from -60 to 0\n"},
      {"--clip-limit=-1dB",
       "ERROR (--clip-limit): illegal limit \"-1dB\", must be a number of dB from -60 to 0\n"},
      {"--clip-limit=nan",
       "ERROR (--clip-limit): illegal limit \"nan\", must be a number of dB from -60 to 0\n"},
      {"--clip-limit= -1",
       "ERROR (--clip-limit): illegal limit \" -1\", must be a number of dB from -60 to 0\n"},
      {"--clip-limit=-1 ",
       "ERROR (--clip-limit): illegal limit \"-1 \", must be a number of dB from -60 to 0\n"},
  };
  for (const auto& c : kBad) {
    p = Parse({c.arg});
    EXPECT_TRUE(p.result.has_errors) << c.arg;
    EXPECT_EQ(p.err, c.err) << c.arg;
  }
}

}  // namespace
