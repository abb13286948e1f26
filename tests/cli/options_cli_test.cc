// The command line through the program: every option check's message, the
// scanner's diagnostics and where file names may stand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// The tail of the warning, joined straight onto the option name, so it has to begin with a space.
// Both of its lines end in a newline, which lets a test compare the whole of stderr with it.
const char kWarning[] =
    " should be used with caution,\n"
    "         only for repairing a damaged STREAMINFO block\n";

// Builds the warning expected for a STREAMINFO repair. The option is passed without its dashes and
// in full, because the program names the full option even when an abbreviation was typed:
// --set-min-b=16 warns about --set-min-blocksize.
std::string Undocumented(const std::string& option) {
  return "WARNING: undocumented option --" + option + kWarning;
}

// GoogleTest builds a new fixture object for each TEST_F, so no test sees the a.flac that another
// one edited. The cases inside one test do share the file, and an edit made by one case is still
// there for the next.
class OptionsCliTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no case is judged against a file
  // that was never made. The tests rely on the default audio having 16 bits per sample and 2
  // channels.
  void SetUp() override { ASSERT_TRUE(MakeFlacFile(dir_.File("a.flac"))); }
  // The program runs inside the temporary folder, so arguments name files without a path and the
  // expected messages can hold those bare names.
  RunResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
    RunOptions options;
    options.cwd = dir_.path();
    options.env = env;
    return RunTagsmith(args, options);
  }
  // What follows the messages of a rejected command line.
  std::string ShortUsage() {
    // The usage text is taken from the program itself: an unknown option provokes it, and the
    // diagnostic line in front is cut off. Rewording the usage therefore needs no change here; the
    // tests check only that the same text follows each rejected command line.
    const RunResult r = Run({"--frobnicate", "a.flac"});
    const std::string diagnostic = "tagsmith: unrecognized option `--frobnicate'\n";
    // This has to be an EXPECT, since the ASSERT macros return without a value and cannot stand in
    // a function that returns a string.
    EXPECT_EQ(r.err.substr(0, diagnostic.size()), diagnostic);
    return r.err.substr(diagnostic.size());
  }
  TempDir dir_;
};

TEST_F(OptionsCliTest, BadArgumentsAreReportedThenTheShortUsage) {
  // Cases leave out the file name and the usage, which the loop adds. Many values lie one step
  // outside a limit: MD5 sums of 31 and 33 digits, 16777216 = 2^24, 68719476736 = 2^36. A padding
  // of 4294967296 = 2^32 would wrap to a legal 0 if it were cut to 32 bits. " 16", "+44100" and
  // "-1" are forms that strtoul would accept, so they show that only plain digits pass. Messages
  // that start with ERROR give the full option name, while the scanner's own messages quote what
  // was typed, such as --frob or --rem.
  const struct {
    std::vector<std::string> args;
    std::string messages;
  } kCases[] = {
      {{"--set-md5sum=0123456789abcdef0123456789abcde"}, "ERROR (--set-md5sum): bad MD5 sum\n"},
      {{"--set-md5sum=0123456789abcdef0123456789abcdef0"}, "ERROR (--set-md5sum): bad MD5 sum\n"},
      {{"--set-md5sum=0123456789abcdef0123456789abcdeg"}, "ERROR (--set-md5sum): bad MD5 sum\n"},
      {{"--set-min-blocksize=15"},
       "ERROR (--set-min-blocksize): value must be >= 16 and <= 65535\n"},
      {{"--set-min-blocksize= 16"},
       "ERROR (--set-min-blocksize): value must be >= 16 and <= 65535\n"},
      {{"--set-max-blocksize=65536"},
       "ERROR (--set-max-blocksize): value must be >= 16 and <= 65535\n"},
      {{"--set-min-framesize=16777216"},
       "ERROR (--set-min-framesize): value must be a 24-bit unsigned integer\n"},
      {{"--set-max-framesize=16777216"},
       "ERROR (--set-max-framesize): value must be a 24-bit unsigned integer\n"},
      {{"--set-sample-rate=+44100"}, "ERROR (--set-sample-rate): invalid sample rate\n"},
      {{"--set-sample-rate=0"}, "ERROR (--set-sample-rate): invalid sample rate\n"},
      {{"--set-channels=0"}, "ERROR (--set-channels): value must be > 0 and <= 8\n"},
      {{"--set-channels=9"}, "ERROR (--set-channels): value must be > 0 and <= 8\n"},
      {{"--set-ch=4294967296"}, "ERROR (--set-channels): value must be > 0 and <= 8\n"},
      {{"--set-bps=3"}, "ERROR (--set-bps): value must be >= 4 and <= 32\n"},
      {{"--set-bps=33"}, "ERROR (--set-bps): value must be >= 4 and <= 32\n"},
      {{"--set-total-samples=68719476736"},
       "ERROR (--set-total-samples): value must be a 36-bit unsigned integer\n"},
      {{"--set-total-samples="},
       "ERROR (--set-total-samples): value must be a 36-bit unsigned integer\n"},
      {{"--set-total-samples=99999999999999999999"},
       "ERROR (--set-total-samples): value must be a 36-bit unsigned integer\n"},
      {{"--show-tag=ARTIST=x"},
       "ERROR (--show-tag): malformed vorbis comment field name \"ARTIST=x\",\n"
       "       field name contains invalid character\n"},
      {{"--remove-tag", "T\xc3\x89"},
       "ERROR (--remove-tag): malformed vorbis comment field name \"T\xc3\x89\",\n"
       "       field name contains invalid character\n"},
      {{"--remove-first=~"},
       "ERROR (--remove-first-tag): malformed vorbis comment field name \"~\",\n"
       "       field name contains invalid character\n"},
      {{"--set-tag=TITLE"},
       "ERROR (--set-tag): malformed vorbis comment field \"TITLE\",\n"
       "       field contains no '=' character\n"},
      {{"--set-tag-from-file=A\tB=x"},
       "ERROR (--set-tag-from-file): malformed vorbis comment field \"A\tB=x\",\n"
       "       field name contains invalid character\n"},
      {{"--import-tags-from="}, "ERROR (--import-tags-from): missing filename\n"},
      {{"--export-tags-to="}, "ERROR (--export-tags-to): missing filename\n"},
      {{"--import-cuesheet-from="}, "ERROR (--import-cuesheet-from): missing filename\n"},
      {{"--export-cuesheet-to="}, "ERROR (--export-cuesheet-to): missing filename\n"},
      {{"--export-picture-to="}, "ERROR (--export-picture-to): missing filename\n"},
      {{"--import-cuesheet-from=a.cue", "--import-cuesheet-from=b.cue"},
       "ERROR (--import-cuesheet-from): may be specified only once\n"},
      {{"--import-picture-from="}, "ERROR (--import-picture-from): missing specification\n"},
      {{"--add-seekpoint="},
       "ERROR (--add-seekpoint): malformed seekpoint specification \"\",\n"
       "       specification is empty\n"},
      {{"--add-seekpoint=10;20"},
       "ERROR (--add-seekpoint): malformed seekpoint specification \"10;20\",\n"
       "       specification contains invalid character\n"},
      {{"--add-seekpoint=2X"},
       "ERROR (--add-seekpoint): malformed seekpoint specification \"2X\",\n"
       "       garbled specification\n"},
      {{"--add-seekpoint=1.5"},
       "ERROR (--add-seekpoint): malformed seekpoint specification \"1.5\",\n"
       "       garbled specification\n"},
      {{"--add-padding=16777216"},
       "ERROR (--add-padding): illegal length \"16777216\", length must be >= 0 and < 2^24\n"},
      {{"--add-padding=-1"},
       "ERROR (--add-padding): illegal length \"-1\", length must be >= 0 and < 2^24\n"},
      {{"--add-padding=4294967296"},
       "ERROR (--add-padding): illegal length \"4294967296\", length must be >= 0 and < 2^24\n"},
      {{"--list", "--block-number=1,,2"}, "ERROR: malformed block number specification \"1,,2\"\n"},
      {{"--list", "--block-number=-1"}, "ERROR: malformed block number specification \"-1\"\n"},
      {{"--list", "--block-number=1,"}, "ERROR: malformed block number specification \"1,\"\n"},
      {{"--list", "--block-number="}, "ERROR: malformed block number specification \"\"\n"},
      {{"--list", "--block-type=padding"},
       "ERROR (--block-type): malformed block type specification \"padding\"\n"},
      {{"--list", "--except-block-type=APPLICATION:abc"},
       "ERROR (--except-block-type): malformed block type specification \"APPLICATION:abc\"\n"},
      {{"--list", "--data-format=hexdump"},
       "ERROR (--data-format): illegal data format \"hexdump\"\n"},
      {{"--list", "--application-data-format=Text"},
       "ERROR (--application-data-format): illegal application data format \"Text\"\n"},
      // Every bad option is reported, in command-line order, good ones between.
      {{"--set-bps=3", "--show-bps", "--frob", "--set-channels=0", "-x"},
       "ERROR (--set-bps): value must be >= 4 and <= 32\n"
       "tagsmith: unrecognized option `--frob'\n"
       "ERROR (--set-channels): value must be > 0 and <= 8\n"
       "tagsmith: invalid option -- x\n"},
      {{"--rem", "--list=yes", "--show-t", "-hv"},
       "tagsmith: option `--rem' is ambiguous; possibilities: `--remove-tag' `--remove-first-tag' "
       "`--remove-all-tags' `--remove-replay-gain' `--remove' `--remove-all' "
       "`--remove-id3v2-tag'\n"
       "tagsmith: option `--list' doesn't allow an argument\n"
       "tagsmith: option `--show-t' is ambiguous; possibilities: `--show-total-samples' "
       "`--show-tag'\n"
       "tagsmith: invalid option -- h\n"
       "tagsmith: invalid option -- v\n"},
  };
  // Fetched once, before the snapshot, because getting it runs the program on a.flac as well.
  const std::string usage = ShortUsage();
  const FileSnapshot before = Snapshot(dir_.File("a.flac"));
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.args;
    // The file name goes last, where it cannot be mistaken for an argument: the options that lack
    // a value are written with a bare "=", which already counts as an argument, so they do not
    // take a.flac as theirs.
    args.push_back("a.flac");
    const RunResult r = Run(args);
    // The usage is expected once, after all the messages, however many options were bad.
    EXPECT_EQ(r.err, c.messages + usage) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
  }
  // One comparison covers all the cases, including those that mix good options with bad ones. If
  // it fails, it does not tell which case changed the file.
  EXPECT_EQ(Snapshot(dir_.File("a.flac")), before);
}

// The file name has to come first here. An option that needs an argument takes the next word, as
// "--remove-tag" followed by a separate name does above, so a.flac placed after --show-tag would
// become the tag name and nothing would be missing.
TEST_F(OptionsCliTest, MissingArgumentAtTheEnd) {
  const std::string usage = ShortUsage();
  RunResult r = Run({"a.flac", "--show-tag"});
  EXPECT_EQ(r.err, "tagsmith: option `--show-tag' requires an argument\n" + usage);
  EXPECT_EQ(r.status, 1);
  // --show-ta is long enough to mean only --show-tag, whereas --show-t could also be
  // --show-total-samples. The message still quotes the abbreviation as typed.
  r = Run({"a.flac", "--show-ta"});
  EXPECT_EQ(r.err, "tagsmith: option `--show-ta' requires an argument\n" + usage);
  EXPECT_EQ(r.status, 1);
}

TEST_F(OptionsCliTest, AcceptedRepairsWarnAndApply) {
  // Most values are the last ones allowed, the counterparts of the rejected ones above: 16777215 =
  // 2^24 - 1 and 68719476735 = 2^36 - 1. Each case sets a field and shows it in the same run, so
  // the output proves that the edit came before the show. The MD5 sum is given in mixed case and
  // comes back in lower case.
  const struct {
    std::vector<std::string> args;
    std::string err;
    std::string out;
  } kCases[] = {
      {{"--set-channels=8", "--show-channels"}, Undocumented("set-channels"), "8\n"},
      {{"--set-min-b=16", "--show-min-blocksize"}, Undocumented("set-min-blocksize"), "16\n"},
      {{"--set-max-blocksize=65535", "--show-max-blocksize"},
       Undocumented("set-max-blocksize"),
       "65535\n"},
      {{"--set-max-framesize=16777215", "--show-max-framesize"},
       Undocumented("set-max-framesize"),
       "16777215\n"},
      {{"--set-total-samples=68719476735", "--show-total-samples"},
       Undocumented("set-total-samples"),
       "68719476735\n"},
      {{"--set-bps=4", "--show-bps"}, Undocumented("set-bps"), "4\n"},
      {{"--set-sample-rate=96000", "--show-sample-rate"},
       Undocumented("set-sample-rate"),
       "96000\n"},
      {{"--set-md5sum=00112233445566778899AABBCCDDeeff", "--show-md5sum"},
       Undocumented("set-md5sum"),
       "00112233445566778899aabbccddeeff\n"},
  };
  // The repairs pile up in the one a.flac, so a new case should show only the field it sets; the
  // others may hold what an earlier case wrote.
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.flac");
    const RunResult r = Run(args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(args);
    // With a single file the values carry no "a.flac:" prefix.
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
  }
}

// Options are gathered from the whole command line before any file is handled, and then each file
// gets all the operations in turn. So "a.flac --show-bps b.flac --show-ch" prints 16 and 2 for
// a.flac, then 16 and 2 for b.flac.
TEST_F(OptionsCliTest, FileNamesMayStandAnywhere) {
  ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac")));
  // A name that looks like an option can only be reached after "--", which makes every later word
  // a file name.
  ASSERT_TRUE(MakeFlacFile(dir_.File("--odd.flac")));
  // Expected when POSIXLY_CORRECT turns the second --show-bps into a file name: no such file
  // exists in the folder, so opening it fails. The value of a.flac, handled before it, is still
  // printed, but the exit status is 1.
  const std::string missing =
      "--show-bps: ERROR: reading metadata, status = "
      "\"FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE\"\n"
      "\n"
      "The FLAC file could not be opened.  Most likely the file does not exist\n"
      "or is not readable.\n";
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string out, err;
    int status;
  } kCases[] = {
      {{"a.flac", "--show-bps", "b.flac", "--show-ch"},
       {},
       "a.flac:16\na.flac:2\nb.flac:16\nb.flac:2\n",
       "",
       0},
      {{"--show-bps", "--", "--odd.flac"}, {}, "16\n", "", 0},
      {{"--show-bps", "a.flac", "--", "--odd.flac", "b.flac"},
       {},
       "a.flac:16\n--odd.flac:16\nb.flac:16\n",
       "",
       0},
      {{"--no-filename", "a.flac", "--show-bps", "b.flac"}, {}, "16\n16\n", "", 0},
      // With POSIXLY_CORRECT the first file name ends the options.
      {{"--show-bps", "a.flac", "--show-bps"},
       {{"POSIXLY_CORRECT", "1"}},
       "a.flac:16\n",
       missing,
       1},
      {{"--show-bps", "a.flac", "--show-bps"},
       {{"POSIXLY_CORRECT", ""}},
       "a.flac:16\n",
       missing,
       1},
  };
  for (const auto& c : kCases) {
    // The arguments are passed as they stand, with no file name added, because the position of the
    // names is what is tested.
    const RunResult r = Run(c.args, c.env);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
  }
}

TEST_F(OptionsCliTest, PosixlyCorrectChangesTheShortOptionMessage) {
  const std::string usage = ShortUsage();
  // Here -h has to precede a.flac: with POSIXLY_CORRECT set, the first file name ends the options,
  // and a later -h would be read as a file. The usage was fetched without the variable and must
  // still match, so only the diagnostic's wording may differ.
  RunResult r = Run({"-h", "a.flac"}, {{"POSIXLY_CORRECT", "1"}});
  EXPECT_EQ(r.err, "tagsmith: illegal option -- h\n" + usage);
  EXPECT_EQ(r.status, 1);
  // The same arguments without the variable, so the change from "illegal" to "invalid" can come
  // from nothing else.
  r = Run({"-h", "a.flac"});
  EXPECT_EQ(r.err, "tagsmith: invalid option -- h\n" + usage);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
