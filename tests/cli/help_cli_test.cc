// The help, short help and version texts as the program writes them.
#include <FLAC/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_tagsmith.h"

namespace {

// Runs the program with a help or version switch and compares the text, the stream it lands on
// and, in the main cases, the exit status with expected strings built here. The banner and the
// options section are shared by the short and the long help, so a change to either has to show in
// both. The long help is too long to spell out whole: its start and its end are compared exactly,
// and the part between is held by a line count and a few sampled lines. Each test starts its own
// runs and shares no state with the others.
std::string Banner() {
  const std::string separator = std::string(78, '=') + "\n";
  // Four lines in all: separator, title, an empty line, separator. The line count in the long help
  // test relies on this. The version comes from the libFLAC the test is built with, so a library
  // update needs no edit here.
  return separator + "tagsmith - Command-line FLAC metadata editor version " +
         FLAC__VERSION_STRING + "\n\n" + separator;
}

// Nineteen lines, a number the long help test counts on. The text ends right after the last option
// with a single line end, so whoever appends to it supplies the empty line that follows.
const char kOptionsSection[] =
    "Usage:\n"
    "  tagsmith [options] [operations] FLACfile [FLACfile ...]\n"
    "\n"
    "Use tagsmith to list, add, remove, or edit metadata in one or more FLAC files.\n"
    "You may perform one major operation, or many shorthand operations at a time.\n"
    "\n"
    "Options:\n"
    "--preserve-modtime    Preserve the original modification time in spite of edits\n"
    "--with-filename       Prefix each output line with the FLAC file name\n"
    "                      (the default if more than one FLAC file is specified)\n"
    "--no-filename         Do not prefix each output line with the FLAC file name\n"
    "                      (the default if only one FLAC file is specified)\n"
    "--no-utf8-convert     Do not convert tags from UTF-8 to local charset,\n"
    "                      or vice versa.  This is useful for scripts, and setting\n"
    "                      tags in situations where the locale is wrong.\n"
    "--dont-use-padding    By default tagsmith tries to use padding where possible\n"
    "                      to avoid rewriting the entire file if the metadata size\n"
    "                      changes.  Use this option to tell tagsmith to not take\n"
    "                      advantage of padding this way.\n";

// Every line ends with a line end, none with a blank.
void ExpectCleanLines(const std::string& text, const char* what) {
  // Has to stop here on an empty text, since back() on an empty string is undefined. It ends only
  // this helper; the calling test goes on.
  ASSERT_FALSE(text.empty()) << what;
  EXPECT_EQ(text.back(), '\n') << what;
  int number = 0;
  for (const std::string& line : Lines(text)) {
    ++number;
    // The emptiness test comes first so that back() is never called on an empty line; empty lines
    // are allowed.
    EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t'))
        << what << " line " << number << ": \"" << line << "\"";
    // Looks through the whole line, so a carriage return in the middle is caught as well as one
    // before the line end.
    EXPECT_EQ(line.find('\r'), std::string::npos) << what << " line " << number;
  }
}

TEST(HelpCliTest, ShortHelpGoesToStandardErrorAfterARejectedCommandLine) {
  // The valid --help comes first on purpose: the bad option after it must still win, so the long
  // help may not be printed as soon as its switch is met.
  const RunResult r = RunTagsmith({"--help", "--frobnicate"});
  EXPECT_EQ(r.out, "");
  // The whole of standard error is compared, so the complaint must come before the banner and
  // nothing may follow the options section.
  EXPECT_EQ(r.err, "tagsmith: unrecognized option `--frobnicate'\n" + Banner() +
                       "\nThis is the short help; for full help use 'tagsmith --help'\n\n" +
                       kOptionsSection);
  EXPECT_EQ(r.status, 1);
  ExpectCleanLines(r.err, "short help");
}

TEST(HelpCliTest, LongHelpGoesToStandardOutput) {
  const RunResult r = RunTagsmith({"--help"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string head = Banner() + "\n" + kOptionsSection + "\nShorthand operations:\n";
  // substr cuts at the end of a shorter output instead of throwing, so a truncated help shows up
  // as a plain mismatch.
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  // The last lines of the older text. Together with the added sections they pin the end of the
  // output.
  const std::string tail =
      "--sort-padding\n"
      "    Move all PADDING blocks to the end of the metadata and merge them into a\n"
      "    single block.\n";
  // Options added since come after every line above, which stay as they were.
  const std::string added =
      "\n"
      "ReplayGain 2.0:\n"
      "--ebu-r128            With --add-replay-gain or --scan-replay-gain: measure the\n"
      "                      loudness as EBU R 128 (ITU-R BS.1770) does, at sample\n"
      "                      rates of 3364 Hz and more, with up to 8 channels, and use\n"
      "                      the ReplayGain 2.0 tags: the reference loudness -18.00\n"
      "                      LUFS, then the gain, true peak and loudness range\n"
      "                      (REPLAYGAIN_*_GAIN, _PEAK and _RANGE) of the track and of\n"
      "                      the album.  Existing ReplayGain tags of either version\n"
      "                      are replaced.  The files of the album may differ in\n"
      "                      sample rate, resolution and channels.  A track that is\n"
      "                      silent, shorter than 0.4 seconds or below -70 LUFS gets\n"
      "                      no gain and no range, and a warning.\n"
      "\n"
      "Checking files:\n"
      "--check               Check each FLAC file for damage, reading only: every\n"
      "                      metadata block, every audio frame with its checksums,\n"
      "                      the number of samples and the MD5 signature of the\n"
      "                      audio.  Prints \"FILE: ok\", or each error and warning\n"
      "                      with its place, then a summary on standard error; the\n"
      "                      exit status is 1 if any file is damaged.  Several\n"
      "                      files are checked at a time (at most TAGSMITH_JOBS).\n"
      "\n"
      "Machine-readable output:\n"
      "--json                Write the results to standard output as JSON Lines: one\n"
      "                      object per FLAC file, in command-line order, once the\n"
      "                      file is done, with the fields of every listing, show,\n"
      "                      export to \"-\" and ReplayGain operation, its status and\n"
      "                      its diagnostics; and one object per ReplayGain album.\n"
      "                      Standard error and the exit status stay as they are.\n"
      "                      See the manual page for the fields.\n"
      "\n"
      "Replacing, keeping and summarising:\n"
      "--replace-tag=FIELD   Like --set-tag, but every tag of the name goes first and\n"
      "                      the new one takes the place of the first of them (or\n"
      "                      goes last when there was none).\n"
      "--replace-tag-from-file=FIELD  Like --set-tag-from-file, and replaces as\n"
      "                      --replace-tag does.\n"
      "--keep-only-tags=NAME[,NAME...]  Remove every tag whose field name is none of\n"
      "                      the NAMEs (letter case does not matter); a tag of several\n"
      "                      lines is kept whole.\n"
      "--replace-picture-from=FILENAME|SPECIFICATION  Like --import-picture-from, but\n"
      "                      the new picture takes the place of every PICTURE block of\n"
      "                      its type (the front cover for a file name); the other\n"
      "                      pictures stay.\n"
      "--summarize-data      With --list: show the data of APPLICATION and PICTURE\n"
      "                      blocks as one line, its length and for a picture the\n"
      "                      kind of image, in place of a hex dump.\n"
      "--remove-id3v2-tag    Remove an ID3v2 tag in front of the FLAC stream (the\n"
      "                      whole file is rewritten).  Without it, every run that\n"
      "                      reads such a file warns of the tag.\n"
      "\n"
      "Folders and libraries:\n"
      "A folder named in place of a FLAC file stands for every file below it whose\n"
      "name ends in .flac, .ogg or .oga, in byte order of their paths; with\n"
      "--add-replay-gain and --scan-replay-gain the files of each folder are one\n"
      "album.\n"
      "--skip-tagged         With --add-replay-gain or --scan-replay-gain: leave out,\n"
      "                      without decoding it, every album whose files all have\n"
      "                      the ReplayGain tags of the version asked for, and say\n"
      "                      how many were left out.\n"
      "--avoid-clipping      With --add-replay-gain or --scan-replay-gain: lower each\n"
      "                      track and album gain that would lift its peak above\n"
      "                      -1 dB (the true peak with --ebu-r128, else the sample\n"
      "                      peak) to just reach it, and say which.\n"
      "--clip-limit=DB       --avoid-clipping with that limit (-60 to 0) instead.\n"
      "--threads=N           Use at most N threads (in place of TAGSMITH_JOBS).\n";
  // Without this stop, the unsigned subtraction below would wrap to a huge position for a short
  // output, and substr would throw.
  ASSERT_GE(r.out.size(), tail.size() + added.size());
  // Anchored at the end of the output: a line slipped in between the two parts, or after the last
  // one, fails here.
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size() - added.size()), tail + added);
  ExpectCleanLines(r.out, "long help");

  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 4u + 1u + 19u + 1u + 185u + 13u + 9u + 9u + 20u + 16u);
  // A few lines from the middle, where an edit would most likely slip.
  for (const char* line : {
           "--set-tag-from-file=FIELD   Like --set-tag, except the VALUE is a filename",
           "         [TYPE]|[MIME-TYPE]|[DESCRIPTION]|[WIDTHxHEIGHTxDEPTH[/COLORS]]|FILE",
           "             20: Publisher/Studio logotype",
           "       #s : a seekpoint every # seconds; # does not have to be a whole number",
           "                                hexadecimal equivalalent is 0x61626364",
           "Major operations:",
       }) {
    // Matches a complete line, leading blanks included, so a shifted indent fails too.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST(HelpCliTest, VersionIsOneLine) {
  const RunResult r = RunTagsmith({"--version"});
  // The std::string is needed because two C strings cannot be joined with +.
  EXPECT_EQ(r.out, std::string("tagsmith ") + FLAC__VERSION_STRING + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A long option may be cut to a prefix that fits no other. A new option starting with --he or --v
// could make these prefixes ambiguous.
TEST(HelpCliTest, AbbreviatedHelpAndVersion) {
  // Shows only that both runs print the same; what they print is checked in the long help test.
  EXPECT_EQ(RunTagsmith({"--he"}).out, RunTagsmith({"--help"}).out);
  EXPECT_EQ(RunTagsmith({"--v"}).out, std::string("tagsmith ") + FLAC__VERSION_STRING + "\n");
}

}  // namespace
