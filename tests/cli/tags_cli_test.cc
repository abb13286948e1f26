// Tag operations end to end, in a UTF-8, the "C" and a Latin-1 locale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_locales.h"

namespace {

using Tags = std::vector<std::string>;

// Has to agree with the two halves passed to CompiledLocalePath below, since LC_ALL selects by
// this name what was compiled there.
constexpr char kLatin1Locale[] = "en_US.ISO-8859-1";

// Empty when the locale could not be built; tests that cannot do without it check for that and
// skip.
std::string Latin1LocalePath() {
  return CompiledLocalePath("en_US", "ISO-8859-1");
}

// Sets this one variable and leaves every other option at its default; Run adds the working folder
// later.
RunOptions WithEnv(const std::string& name, const std::string& value) {
  RunOptions options;
  options.env[name] = value;
  return options;
}

RunOptions Utf8Locale() {
  RunOptions options;
  options.env["LC_ALL"] = "C.UTF-8";
  return options;
}

// LOCPATH tells the C library where to look for the compiled locale, and LC_ALL selects it. A
// missing locale is recorded as a failure but does not stop the caller, so a test that would
// rather skip must check Latin1LocalePath before calling this.
RunOptions Latin1Locale() {
  const std::string path = Latin1LocalePath();
  EXPECT_NE(path, "") << "localedef could not build " << kLatin1Locale
                      << " (scripts/install-deps installs the locale sources)";
  RunOptions options;
  options.env = {{"LC_ALL", kLatin1Locale}, {"LOCPATH", path}};
  return options;
}

// Gives each test two FLAC files, a_ and b_, in a temporary folder of its own. The usual course is
// to store entries with SetEntries, run the tool with Run, then read the result back with Entries
// or compare a Snapshot taken before the run. Options name the files relative to the folder, while
// the helpers here take the full paths in a_ and b_.
class TagsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFlacFile(a_));
    // Made with the same defaults as a_, so its audio frames can stand as the reference when a
    // test checks that a_'s audio survived a rewrite.
    ASSERT_TRUE(MakeFlacFile(b_));
  }
  // Runs in the temporary folder, so file names in messages stay short.
  RunResult Run(const std::vector<std::string>& args, RunOptions options = {}) {
    // Replaces any folder the caller had set. The options are a copy, so one set can serve several
    // runs.
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }
  // Gives the file exactly one VORBIS_COMMENT block, with these entries.
  void SetEntries(const std::string& path, const Tags& entries) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(ReplaceVorbisComments(path, entries));
  }
  // The entries of the file's first VORBIS_COMMENT block.
  Tags Entries(const std::string& path) { return FirstCommentEntries(path); }
  // Gives a_ the entries, exports them, imports the export into b_, which has
  // no tags, and expects b_ to hold the same entries. Returns the export.
  std::string ExpectRoundTrip(const std::string& what, RunOptions options,
                              const std::vector<std::string>& flags, bool streams,
                              const Tags& entries) {
    SetEntries(a_, entries);
    // With b_ emptied first, whatever it holds at the end can only have come from the import.
    SetEntries(b_, {});
    std::vector<std::string> args = flags;
    args.insert(args.end(),
                {streams ? "--export-tags-to=-" : "--export-tags-to=tags.txt", "a.flac"});
    RunResult r = Run(args, options);
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.status, 0) << what;
    // Taken as raw bytes in the local character set of the options, not as UTF-8, so a caller can
    // check the exported form itself.
    const std::string exported = streams ? r.out : ReadFile(dir_.File("tags.txt"));
    args = flags;
    args.insert(args.end(),
                {streams ? "--import-tags-from=-" : "--import-tags-from=tags.txt", "b.flac"});
    // Only the import gets standard input; the export before it ran without any.
    if (streams) options.stdin_data = exported;
    r = Run(args, options);
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.status, 0) << what;
    // Compared inside EXPECT_TRUE so that a failure does not print the entries, one of which can
    // be over a megabyte long.
    EXPECT_TRUE(Entries(b_) == entries) << what;
    return exported;
  }

  TempDir dir_;
  // Both paths are built from dir_, which therefore has to be declared before them.
  std::string a_ = dir_.File("a.flac");
  std::string b_ = dir_.File("b.flac");
};

TEST_F(TagsCliTest, ShowsTagsInTheLocalCharacterSet) {
  // The literal is broken before the 5 because a hex escape takes in every hex digit that follows:
  // "\xac5" would be read as one escape. The same break appears in the expected strings below.
  SetEntries(a_, {"TITLE=caf\xc3\xa9 \xe2\x82\xac"
                  "5",
                  "title=\xe4\xb8\xad", "BAD=~"});
  // libFLAC stores only valid UTF-8, but files from elsewhere may hold anything.
  std::string bytes = ReadFile(a_);
  // One byte is swapped for one byte, so the lengths stored in the block stay right and the file
  // still reads.
  bytes.replace(bytes.find("BAD=~"), 5, "BAD=\xff");
  WriteFile(a_, bytes);
  // What each mode makes of the same bytes. In Latin-1, e-acute becomes the byte E9, the euro sign
  // is spelled EUR, and the Chinese character, having no substitute, becomes "?". The invalid byte
  // FF becomes "#" in every mode except raw, where stored bytes go out as they are.
  const struct {
    const char* name;
    RunOptions options;
    std::vector<std::string> flags;
    std::string expected;
  } kCases[] = {
      {"UTF-8",
       Utf8Locale(),
       {},
       "TITLE=caf\xc3\xa9 \xe2\x82\xac"
       "5\ntitle=\xe4\xb8\xad\nBAD=#\n"},
      // The C locale is taken as UTF-8.
      {"C",
       {},
       {},
       "TITLE=caf\xc3\xa9 \xe2\x82\xac"
       "5\ntitle=\xe4\xb8\xad\nBAD=#\n"},
      // CHARSET counts only where the locale names no character set.
      {"C with CHARSET",
       WithEnv("CHARSET", "ISO-8859-1"),
       {},
       "TITLE=caf\xc3\xa9 \xe2\x82\xac"
       "5\ntitle=\xe4\xb8\xad\nBAD=#\n"},
      {"Latin-1", Latin1Locale(), {}, "TITLE=caf\xe9 EUR5\ntitle=?\nBAD=#\n"},
      {"raw",
       {},
       {"--no-utf8-convert"},
       "TITLE=caf\xc3\xa9 \xe2\x82\xac"
       "5\ntitle=\xe4\xb8\xad\nBAD=\xff\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.flags;
    // The name matches in any case, so "title" finds both TITLE and title. Output follows the
    // order of the options, which puts BAD last.
    args.insert(args.end(), {"--show-tag=title", "--show-tag=BAD", "a.flac"});
    const RunResult r = Run(args, c.options);
    EXPECT_EQ(r.out, c.expected) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST_F(TagsCliTest, SetsTagsFromTheLocalCharacterSet) {
  // field is what the command line passes, in the bytes of the local character set; stored is the
  // UTF-8 expected in the file. err defaults to empty, so only the row that expects a warning
  // spells it out.
  const struct {
    const char* name;
    RunOptions options;
    std::vector<std::string> flags;
    std::string field;
    std::string stored;
    std::string err = "";
  } kCases[] = {
      {"UTF-8", Utf8Locale(), {}, "TITLE=caf\xc3\xa9", "TITLE=caf\xc3\xa9"},
      // Each byte that is not valid in the local character set becomes "#",
      // and the user is told.
      {"UTF-8 invalid",
       Utf8Locale(),
       {},
       "TITLE=a\xff"
       "b",
       "TITLE=a#b",
       "a.flac: WARNING: 1 byte of the value of tag 'TITLE' is not valid in UTF-8; stored as "
       "'#'\n"},
      {"C", {}, {}, "TITLE=caf\xc3\xa9", "TITLE=caf\xc3\xa9"},
      {"Latin-1", Latin1Locale(), {}, "TITLE=caf\xe9", "TITLE=caf\xc3\xa9"},
      {"raw", {}, {"--no-utf8-convert"}, "TITLE=caf\xc3\xa9", "TITLE=caf\xc3\xa9"},
  };
  for (const auto& c : kCases) {
    SetEntries(a_, {"TITLE=old"});
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--set-tag=" + c.field, "a.flac"});
    const RunResult r = Run(args, c.options);
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    // --set-tag adds an entry and does not replace one of the same name, so the old title stays in
    // front.
    EXPECT_EQ(Entries(a_), (Tags{"TITLE=old", c.stored})) << c.name;
  }
}

// A Latin-1 tag file read in a UTF-8 locale: each value with bytes stored as
// "#" is named, with their count; the import still succeeds.
TEST_F(TagsCliTest, ReplacedInputBytesAreReportedForEachValue) {
  SetEntries(a_, {});
  WriteFile(dir_.File("tags.txt"), "TITLE=Caf\xe9\nALBUM=plain\nARTIST=\xe9t\xe9\n");
  // There is no line end here, so NOTES is expected without one. Its warning names only the tag,
  // while those for the imported file also give file and line.
  WriteFile(dir_.File("notes.txt"), "na\xefve");
  const RunResult r =
      Run({"--import-tags-from=tags.txt", "--set-tag-from-file=NOTES=notes.txt", "a.flac"},
          Utf8Locale());
  EXPECT_EQ(r.err,
            "a.flac: WARNING: tags.txt: line 1: 1 byte of the value of tag 'TITLE' is not valid in "
            "UTF-8; stored as '#'\n"
            "a.flac: WARNING: tags.txt: line 3: 2 bytes of the value of tag 'ARTIST' are not "
            "valid in UTF-8; stored as '#'\n"
            "a.flac: WARNING: 1 byte of the value of tag 'NOTES' is not valid in UTF-8; stored as "
            "'#'\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Entries(a_), (Tags{"TITLE=Caf#", "ALBUM=plain", "ARTIST=#t#", "NOTES=na#ve"}));
}

TEST_F(TagsCliTest, NeverStoresAnEntryThatIsNotUtf8) {
  SetEntries(a_, {"TITLE=old"});
  const FileSnapshot before = Snapshot(a_);
  // Without conversion nothing replaces the lone byte E9 by "#", so the value is refused as a
  // whole and the file keeps its old tag.
  const RunResult r = Run({"--no-utf8-convert", "--set-tag=TITLE=caf\xe9", "a.flac"});
  EXPECT_EQ(r.err, "a.flac: ERROR: tag value for 'TITLE' is not valid UTF-8\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(TagsCliTest, PrefixesEveryLineWithTheFileNameForSeveralFiles) {
  SetEntries(a_, {"ARTIST=A", "TITLE=x"});
  SetEntries(b_, {"ARTIST=B"});
  const RunResult r = Run({"--show-vendor-tag", "--show-tag=ARTIST", "a.flac", "b.flac"});
  // One file goes through all its operations before the next begins, so lines are grouped by file
  // and not by option.
  EXPECT_EQ(r.out, "a.flac:test vendor\na.flac:ARTIST=A\nb.flac:test vendor\nb.flac:ARTIST=B\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(TagsCliTest, ShowingLeavesTheFileUntouched) {
  SetEntries(a_, {"ARTIST=A"});
  const FileSnapshot before = Snapshot(a_);
  // The two removals name tags the file does not have. An operation that changes nothing must not
  // cause a write, even when it is one that could. ARTIST=A is printed twice, once by the show and
  // once by the export.
  const RunResult r = Run({"--show-tag=ARTIST", "--remove-tag=ALBUM", "--export-tags-to=-",
                           "--remove-first-tag=GENRE", "a.flac"});
  EXPECT_EQ(r.out, "ARTIST=A\nARTIST=A\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(TagsCliTest, OperationsRunInCommandLineOrder) {
  SetEntries(a_, {"TITLE=old", "ARTIST=A", "title=other", "ARTIST=B"});
  // Step by step: both titles go, leaving ARTIST=A and ARTIST=B; TITLE=Intro is added at the end;
  // then the first ARTIST goes, leaving ARTIST=B and TITLE=Intro. With the first two options
  // swapped, the new title would be removed as well.
  const RunResult r = Run({"--remove-tag=title", "--set-tag=TITLE=Intro",
                           "--remove-first-tag=ARTIST", "--show-tag=TITLE", "a.flac"});
  EXPECT_EQ(r.out, "TITLE=Intro\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Entries(a_), (Tags{"ARTIST=B", "TITLE=Intro"}));
  EXPECT_EQ(AudioFrames(a_), AudioFrames(b_));

  ASSERT_EQ(Run({"--remove-all-tags", "--set-tag=A=1", "a.flac"}).status, 0);
  EXPECT_EQ(Entries(a_), Tags{"A=1"});
}

TEST_F(TagsCliTest, RemovesReplayGainTags) {
  // The list holds a lower-case name and a second REPLAYGAIN_TRACK_GAIN, so matching has to ignore
  // case and removal has to take every entry of a name, not just the first.
  SetEntries(a_,
             {"REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB", "TITLE=x", "REPLAYGAIN_TRACK_GAIN=-7.03 dB",
              "REPLAYGAIN_TRACK_PEAK=0.99", "replaygain_album_gain=-6.00 dB",
              "REPLAYGAIN_ALBUM_PEAK=1.0", "REPLAYGAIN_TRACK_GAIN=again"});
  const RunResult r = Run({"--remove-replay-gain", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Entries(a_), Tags{"TITLE=x"});
}

TEST_F(TagsCliTest, SetsTagsFromFiles) {
  SetEntries(a_, {});
  // The whole file becomes the value, including the inner line end and the last one. The byte E9
  // is Latin-1 and is stored as the two bytes C3 A9.
  WriteFile(dir_.File("notes.txt"), "caf\xe9\nsecond line\n");
  const RunResult r = Run({"--set-tag-from-file=NOTES=notes.txt", "a.flac"}, Latin1Locale());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Entries(a_), Tags{"NOTES=caf\xc3\xa9\nsecond line\n"});

  const FileSnapshot before = Snapshot(a_);
  // Exactly 1 MiB is already too large. The limit belongs to this option: the import tests below
  // bring in a longer value from a tag file.
  WriteFile(dir_.File("big.txt"), std::string(1048576, 'x'));
  const RunResult big = Run({"--set-tag-from-file=NOTES=big.txt", "a.flac"});
  EXPECT_EQ(big.err, "a.flac: ERROR: file 'big.txt' for 'NOTES' tag value is too large\n");
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(TagsCliTest, ExportThenImportReproducesEveryEntry) {
  // Covers what a careless reader of lines would lose: an empty value, a second "=" inside a
  // value, a carriage return at the end, and two names that differ only in case.
  const Tags kEntries = {"ARTIST=Bj\xc3\xb6rk", "TITLE=\xe4\xb8\xad\xe6\x96\x87",
                         "EMPTY=", "COMMENT=a=b\r", "artist=second"};
  const struct {
    const char* name;
    RunOptions options;
    std::vector<std::string> flags;
  } kCases[] = {
      {"UTF-8", Utf8Locale(), {}},
      {"raw", {}, {"--no-utf8-convert"}},
  };
  for (const auto& c : kCases) {
    SetEntries(a_, kEntries);
    // Shows that an import adds to the tags already there: KEPT=1 has to stay, ahead of the
    // imported entries.
    SetEntries(b_, {"KEPT=1"});
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--export-tags-to=tags.txt", "a.flac"});
    RunResult r = Run(args, c.options);
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_EQ(ReadFile(dir_.File("tags.txt")),
              "ARTIST=Bj\xc3\xb6rk\nTITLE=\xe4\xb8\xad\xe6\x96\x87\nEMPTY=\nCOMMENT=a=b\r\n"
              "artist=second\n")
        << c.name;
    args = c.flags;
    args.insert(args.end(), {"--import-tags-from=tags.txt", "b.flac"});
    r = Run(args, c.options);
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    Tags expected = {"KEPT=1"};
    expected.insert(expected.end(), kEntries.begin(), kEntries.end());
    EXPECT_EQ(Entries(b_), expected) << c.name;
  }
}

TEST_F(TagsCliTest, ImportsFromStandardInputAndExportsToStandardOutput) {
  SetEntries(a_, {});
  RunOptions options;
  // The last line has no newline and is imported all the same.
  options.stdin_data = "ARTIST=A\nTITLE=T";
  // The import comes first on the command line, so the export already sees its tags, although both
  // belong to one run.
  RunResult r = Run({"--import-tags-from=-", "--export-tags-to=-", "a.flac"}, options);
  EXPECT_EQ(r.out, "ARTIST=A\nTITLE=T\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Entries(a_), (Tags{"ARTIST=A", "TITLE=T"}));
}

TEST_F(TagsCliTest, FailedImportLeavesTheFileAlone) {
  SetEntries(a_, {"KEPT=1"});
  const FileSnapshot before = Snapshot(a_);
  WriteFile(dir_.File("tags.txt"), "ARTIST=A\n\nTITLE=T\n");
  RunResult r = Run({"--import-tags-from=tags.txt", "a.flac"});
  EXPECT_EQ(r.err,
            "tags.txt: ERROR: line 2: malformed vorbis comment field \"\",\n"
            "       field contains no '=' character\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);

  // A missing import file does not end the run; each FLAC file is tried and gets its own message.
  r = Run({"--import-tags-from=missing.txt", "a.flac", "b.flac"});
  EXPECT_EQ(r.err,
            "a.flac: ERROR: can't open import file missing.txt: No such file or directory\n"
            "b.flac: ERROR: can't open import file missing.txt: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(TagsCliTest, RefusesToExportOverTheFlacFileItself) {
  SetEntries(a_, {"ARTIST=A"});
  const FileSnapshot before = Snapshot(a_);
  // The link's target is relative to the folder the link is in. Together with "./a.flac" it gives
  // three spellings of one file, so comparing the names as text would not be enough to catch them.
  ASSERT_EQ(symlink("a.flac", dir_.File("link.txt").c_str()), 0);
  for (const char* target : {"a.flac", "link.txt", "./a.flac"}) {
    const RunResult r = Run({std::string("--export-tags-to=") + target, "a.flac"});
    EXPECT_EQ(r.err, std::string("a.flac: ERROR: can't open export file ") + target +
                         ": it is the FLAC file itself\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Snapshot(a_), before);

  // Nor over another FLAC file of the same run: an export to a file over
  // several FLAC files is refused before any is read.
  SetEntries(b_, {"ARTIST=B"});
  const FileSnapshot b_before = Snapshot(b_);
  RunResult r = Run({"--export-tags-to=b.flac", "a.flac", "b.flac"});
  // Only the first line is compared. If there were no newline, npos + 1 would wrap to 0, and the
  // empty string left over would fail the comparison.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "ERROR: you may only specify one FLAC file when using '--export-tags-to'\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(b_), b_before);
  r = Run({"--export-tags-to=a.flac", "a.flac", "b.flac"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(TagsCliTest, ExportFailureToStandardOutputIsReportedOnce) {
  SetEntries(a_, {"ARTIST=A"});
  RunOptions options;
  options.cwd = dir_.path();
  // Every write to this Linux device fails as if the disk were full. The export reports that for
  // its file, and the check of standard output at the end of the run must not report it again.
  options.stdout_file = "/dev/full";
  RunResult r = RunTagsmith({"--export-tags-to=-", "a.flac"}, options);
  EXPECT_EQ(r.err, "a.flac: ERROR: can't write export file -: No space left on device\n");
  EXPECT_EQ(r.status, 1);
  // Results that cannot be written fail the run, also without an export.
  r = RunTagsmith({"--show-tag=ARTIST", "a.flac"}, options);
  EXPECT_EQ(r.err, "ERROR: could not write to standard output\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(TagsCliTest, FileWithoutVorbisCommentGetsOneOnlyWhenATagIsSet) {
  // The iterator starts at STREAMINFO, which the first step moves past and so keeps. Deleting a
  // block puts the iterator back on the one before it, so the next step reaches the block that
  // followed. With false, no padding is left in place of the deleted block.
  ASSERT_TRUE(EditChain(a_, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    while (FLAC__metadata_iterator_next(it.get())) {
      FLAC__metadata_iterator_delete_block(it.get(), false);
    }
  }));
  const FileSnapshot before = Snapshot(a_);
  RunResult r =
      Run({"--show-vendor-tag", "--export-tags-to=tags.txt", "--remove-all-tags", "a.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  // The export file is created even though there is nothing to put in it.
  EXPECT_TRUE(FileExists(dir_.File("tags.txt")));
  EXPECT_EQ(ReadFile(dir_.File("tags.txt")), "");
  EXPECT_EQ(Snapshot(a_), before);
  // Without tags, no name to keep matches one.
  r = Run({"--keep-only-tags=TITLE", "a.flac"});
  EXPECT_EQ(r.out + r.err, "a.flac: WARNING: --keep-only-tags: the file has no tag named TITLE\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(a_), before);

  r = Run({"--set-tag=TITLE=x", "a.flac"});
  EXPECT_EQ(r.status, 0);
  const std::vector<BlockPtr> blocks = ReadBlocks(a_);
  // Just STREAMINFO and the new comment block, placed right after it.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1]->type, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  EXPECT_EQ(Entries(a_), Tags{"TITLE=x"});
  EXPECT_EQ(AudioFrames(a_), AudioFrames(b_));
}

// Lyrics, liner notes and long comments: values that hold line ends.
Tags MultiLineEntries() {
  // Grows in steps of 45 bytes until the entry passes 1 MiB, which leaves a value of 1048590
  // bytes: more than --set-tag-from-file takes, but made of short lines that an import can read.
  std::string big = "BIG=";
  while (big.size() < 1048576) big += "one line of a long text\n\tand one after a TAB\n";
  // INDENT is the delicate one: its lines begin with TABs of their own, while an export also marks
  // a continuation line with a TAB. Exactly one TAB may be added on the way out and one removed on
  // the way in.
  return {"LYRICS=line one\nline two\n\nline four",
          "TRAILING=last line\n",
          "EMPTY_LINES=\n\n\n",
          "INDENT=\tfirst\n\tsecond\n  spaced\n \t mixed",
          "CRLF=one\r\ntwo\r\n",
          "PLAIN=one line",
          "EMPTY=",
          "ACCENTS=Bj\xc3\xb6rk\ncaf\xc3\xa9\n",
          big};
}

TEST_F(TagsCliTest, MultiLineValuesSurviveExportAndImport) {
  Tags entries = MultiLineEntries();
  // Added here and not in MultiLineEntries because that list is also used in Latin-1, which has no
  // such characters.
  entries.push_back("CJK=\xe4\xb8\xad\n\xe6\x96\x87");
  const struct {
    const char* name;
    RunOptions options;
    std::vector<std::string> flags;
  } kCases[] = {
      {"UTF-8", Utf8Locale(), {}},
      {"C", {}, {}},
      {"raw", {}, {"--no-utf8-convert"}},
  };
  for (const auto& c : kCases) {
    for (bool streams : {false, true}) {
      const std::string what = std::string(c.name) + (streams ? " through - " : "");
      const std::string exported = ExpectRoundTrip(what, c.options, c.flags, streams, entries);
      // The exported form: each line of a value after its first is preceded by a TAB. A value that
      // ends in a line end therefore finishes with a line holding only a TAB, and three line ends
      // in a row give three such lines. The other entries are checked only by the round trip.
      const std::string head =
          "LYRICS=line one\n\tline two\n\t\n\tline four\n"
          "TRAILING=last line\n\t\n"
          "EMPTY_LINES=\n\t\n\t\n\t\n";
      EXPECT_EQ(exported.substr(0, head.size()), head) << what;
    }
  }
}

TEST_F(TagsCliTest, MultiLineLatin1TextSurvivesExportAndImport) {
  // Has to come before Latin1Locale is called, which would record a failure where this skips.
  if (Latin1LocalePath().empty()) {
    GTEST_SKIP() << "localedef could not build " << kLatin1Locale
                 << " (scripts/install-deps installs the locale sources)";
  }
  for (bool streams : {false, true}) {
    const std::string exported = ExpectRoundTrip(streams ? "through -" : "file", Latin1Locale(), {},
                                                 streams, MultiLineEntries());
    // Shows that the export really was in Latin-1, with F6 and E9 as single bytes; a round trip in
    // UTF-8 would restore the same entries.
    EXPECT_NE(exported.find("ACCENTS=Bj\xf6rk\n\tcaf\xe9\n\t\n"), std::string::npos);
  }
}

// Cron jobs, containers and scripts run with `env -i` get the C locale: its
// text is taken as UTF-8 both ways, so that nothing turns into "#" or "?".
TEST_F(TagsCliTest, CAndPosixLocalesTakeTagTextAsUtf8) {
  const std::string title = "TITLE=Caf\xc3\xa9 \xe4\xb8\xad";
  const std::string album = "ALBUM=\xc3\x89t\xc3\xa9";
  for (const char* locale : {"C", "POSIX", ""}) {  // "": no locale variable at all
    SetEntries(a_, {});
    RunOptions options = WithEnv("LC_ALL", locale);
    options.stdin_data = album + "\n";
    // The title arrives as an argument and the album through standard input, so both ways in are
    // tested by one run.
    RunResult r = Run({"--set-tag=" + title, "--import-tags-from=-", "a.flac"}, options);
    EXPECT_EQ(r.err, "") << locale;
    EXPECT_EQ(r.status, 0) << locale;
    EXPECT_EQ(Entries(a_), (Tags{title, album})) << locale;

    r = Run({"--export-tags-to=-", "a.flac"}, WithEnv("LC_ALL", locale));
    EXPECT_EQ(r.out, title + "\n" + album + "\n") << locale;
    EXPECT_EQ(r.err, "") << locale;
    EXPECT_EQ(r.status, 0) << locale;
  }
}

// An export is made to be imported again: an entry that would not come back
// as stored is reported with the file and the tag, and fails the run; the
// other entries are still written.
TEST_F(TagsCliTest, ExportReportsEntriesItCannotWriteExactly) {
  // The length has to be given, because a plain literal would end at the NUL: 6 bytes for
  // "TITLE=", 5 for "Intro", 1 for the NUL and 6 for "Part 2" make 18.
  SetEntries(a_, {"A=1", std::string("TITLE=Intro\0Part 2", 18), "BAD=~", "Z=2"});
  std::string bytes = ReadFile(a_);
  bytes.replace(bytes.find("BAD=~"), 5, "BAD=\xff");
  WriteFile(a_, bytes);
  const FileSnapshot before = Snapshot(a_);
  // The set after the export shows that a failed export gives up the file's changes: NEW=1 is not
  // stored. The export file is still written, with what could be exported.
  RunResult r = Run({"--export-tags-to=tags.txt", "--set-tag=NEW=1", "a.flac"});
  EXPECT_EQ(ReadFile(dir_.File("tags.txt")), "A=1\nTITLE=Intro\nBAD=#\nZ=2\n");
  EXPECT_EQ(r.err,
            "a.flac: ERROR: tag value for 'TITLE' holds a NUL byte; exported only up to it\n"
            "a.flac: ERROR: tag value for 'BAD' is not valid UTF-8; exported with '#' for each "
            "bad byte\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);

  // Raw, the stored bytes would go out as they are, and an import refuses
  // them: they are left out, so that the rest come back.
  r = Run({"--no-utf8-convert", "--export-tags-to=-", "a.flac"});
  EXPECT_EQ(r.out, "A=1\nZ=2\n");
  EXPECT_EQ(r.err,
            "a.flac: ERROR: tag value for 'TITLE' holds a NUL byte, which an import refuses; not "
            "exported\n"
            "a.flac: ERROR: tag value for 'BAD' is not valid UTF-8, which an import refuses; not "
            "exported\n");
  EXPECT_EQ(r.status, 1);

  // Showing is display, not export: it keeps its rules and succeeds.
  r = Run({"--show-tag=TITLE", "--show-tag=BAD", "a.flac"});
  EXPECT_EQ(r.out, "TITLE=Intro\nBAD=#\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Stores the entries byte for byte, as another program may have written
// them: libFLAC drops an entry without "=" when it writes a block.
void WriteRawEntries(const std::string& path, const Tags& entries) {
  // Builds the block's data from nothing: the vendor string after its length, the number of
  // entries, then each entry after its own length, all numbers being 4 bytes with the lowest
  // first. A single entry A=1 gives 4 + 6 + 4 + 4 + 3 = 21 bytes. Since no entry is checked, one
  // without "=" or an empty one gets in as given.
  PatchBlock(path, FLAC__METADATA_TYPE_VORBIS_COMMENT, [&](std::string* data) {
    *data = LittleEndian(6, 4) + "vendor" + LittleEndian(static_cast<uint32_t>(entries.size()), 4);
    for (const std::string& entry : entries) {
      *data += LittleEndian(static_cast<uint32_t>(entry.size()), 4) + entry;
    }
  });
}

// Entries whose line an import would refuse, stopping there: each is left
// out and reported, and the export of the others imports back to them, in
// every mode.
TEST_F(TagsCliTest, ExportLeavesOutWhatAnImportWouldRefuse) {
  // The two values are equally long and only the names differ: "MAX=" makes a line of exactly
  // 65534 bytes, which passes, and "LONG=" one of 65535, which does not.
  const std::string longest = "MAX=" + std::string(65530, 'x');  // a line of 65534 bytes
  const std::string too_long = "LONG=" + std::string(65530, 'x');
  // The limit counts the TAB that an export puts before a continuation line: 65534 bytes of text
  // become a line of 65535. The first line, "ML=a", is short, so it is the second that has to be
  // caught.
  const std::string long_continuation = "ML=a\n" + std::string(65534, 'y');
  const std::string kLong =
      "a.flac: ERROR: tag 'LONG' has a line longer than the 65534 bytes an import reads; not "
      "exported\n";
  const std::string kMalformed =
      " is not a NAME=VALUE entry with a valid name, which an import refuses; not exported\n";
  const std::string kTab =
      "a.flac: ERROR: tag '\tB' begins with a TAB, which an import reads as the continuation of "
      "a tag; not exported\n";
  // entries is what the file holds, kept what must come back after export and import, and err the
  // one message expected. The good entries around the bad one show that the export goes on after
  // it. "~" makes a name invalid because the characters allowed in names end just before it.
  const struct {
    const char* name;
    Tags entries;
    Tags kept;
    std::string err;
  } kCases[] = {
      {"long line", {"A=1", too_long, longest, "Z=2"}, {"A=1", longest, "Z=2"}, kLong},
      {"long continuation line",
       {"A=1", long_continuation, "Z=2"},
       {"A=1", "Z=2"},
       "a.flac: ERROR: tag 'ML' has a line longer than the 65534 bytes an import reads; not "
       "exported\n"},
      {"no =",
       {"A=1", "NOEQUALS", "Z=2"},
       {"A=1", "Z=2"},
       "a.flac: ERROR: tag 'NOEQUALS'" + kMalformed},
      {"empty", {"A=1", "", "Z=2"}, {"A=1", "Z=2"}, "a.flac: ERROR: tag ''" + kMalformed},
      {"bad name",
       {"A=1", "N~ME=x", "Z=2"},
       {"A=1", "Z=2"},
       "a.flac: ERROR: tag 'N~ME'" + kMalformed},
      {"empty name", {"A=1", "=x", "Z=2"}, {"A=1", "Z=2"}, "a.flac: ERROR: tag ''" + kMalformed},
      // Its line would be read back as part of the entry before it.
      {"begins with a TAB", {"A=1", "\tB=2", "Z=2"}, {"A=1", "Z=2"}, kTab},
      {"first entry begins with a TAB", {"\tB=2", "Z=2"}, {"Z=2"}, kTab},
  };
  const struct {
    const char* name;
    RunOptions options;
    std::vector<std::string> flags;
  } kModes[] = {
      {"UTF-8", Utf8Locale(), {}},
      {"C", {}, {}},
      {"raw", {}, {"--no-utf8-convert"}},
  };
  for (const auto& c : kCases) {
    for (const auto& mode : kModes) {
      const std::string what = std::string(c.name) + ", " + mode.name;
      // Makes sure there is exactly one comment block for WriteRawEntries to fill, whatever the
      // round before left in the file.
      SetEntries(a_, {"X=x"});
      WriteRawEntries(a_, c.entries);
      SetEntries(b_, {});
      std::vector<std::string> args = mode.flags;
      args.insert(args.end(), {"--export-tags-to=tags.txt", "a.flac"});
      RunResult r = Run(args, mode.options);
      EXPECT_EQ(r.err, c.err) << what;
      // The export fails because something was left out, yet the file it wrote has to import
      // without a single message.
      EXPECT_EQ(r.status, 1) << what;
      args = mode.flags;
      args.insert(args.end(), {"--import-tags-from=tags.txt", "b.flac"});
      r = Run(args, mode.options);
      EXPECT_EQ(r.err, "") << what;
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_TRUE(Entries(b_) == c.kept) << what;
    }
  }
}

TEST_F(TagsCliTest, ExportReportsCharactersTheLocaleLacks) {
  if (Latin1LocalePath().empty()) {
    GTEST_SKIP() << "localedef could not build " << kLatin1Locale
                 << " (scripts/install-deps installs the locale sources)";
  }
  // Latin-1 has e-acute but no euro sign, so only PRICE is reported. --show-tag prints the same
  // EUR without complaint; an export has to fail, because EUR would not be read back as the euro
  // sign.
  SetEntries(a_, {"PRICE=5\xe2\x82\xac", "TITLE=caf\xc3\xa9"});
  const RunResult r = Run({"--export-tags-to=-", "a.flac"}, Latin1Locale());
  EXPECT_EQ(r.out, "PRICE=5EUR\nTITLE=caf\xe9\n");
  EXPECT_EQ(r.err,
            "a.flac: ERROR: tag value for 'PRICE' has characters that ISO-8859-1 lacks; "
            "exported with substitutes\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
