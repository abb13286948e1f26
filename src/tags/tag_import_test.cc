/*
 * Checks ImportTags by writing text to a temporary file, importing it into a comment block in
 * memory and comparing the result, the exact stderr text and the entries. The name "a.flac"
 * appears only in messages; no FLAC file is opened. Imports made through the fixture's helper run
 * raw, so the expected bytes do not depend on the local character set. Each import appends to the
 * fixture's block, so the table-driven tests put a new block in place before every case.
 */
#include "tags/tag_import.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// gtest builds a new fixture object for each test, so each starts with an empty block and a
// cleared write flag.
class TagImportTest : public ::testing::Test {
 protected:
  // Imports the contents into an empty block; returns what went to stderr.
  std::string Import(const std::string& contents, bool expected_ok, bool raw = true) {
    WriteFile(import_, contents);
    testing::internal::CaptureStderr();
    // EXPECT_EQ carries on after a mismatch, so the capture begun above is ended in either case.
    EXPECT_EQ(ImportTags("a.flac", block_.get(), import_.c_str(), &needs_write_, raw), expected_ok);
    return testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> Entries() const { return CommentEntries(*block_); }

  TempDir dir_;
  // dir_ has to be declared before this member, because members are initialized in order of
  // declaration.
  std::string import_ = dir_.File("tags.txt");
  BlockPtr block_{FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT)};
  bool needs_write_ = false;
};

using Tags = std::vector<std::string>;

TEST_F(TagImportTest, ImportsEveryLineInOrder) {
  // A carriage return stays in the value; the last line needs no newline.
  EXPECT_EQ(Import("A=1\nB=x=y\r\nEMPTY=\nC=last", true), "");
  // "B=x=y" shows that the name ends at the first '=' and later ones belong to the value. An empty
  // value is still an entry.
  EXPECT_EQ(Entries(), (Tags{"A=1", "B=x=y\r", "EMPTY=", "C=last"}));
  EXPECT_TRUE(needs_write_);
}

TEST_F(TagImportTest, EmptyFileImportsNothing) {
  // The block is not replaced between rounds, so an entry added by one would show up in the next.
  // The lone byte-order mark is read as a line of three bytes, becomes empty once the mark is
  // erased, and then counts as an empty line at the end.
  for (const std::string contents : {"", "\n", "\n\n", "\xEF\xBB\xBF"}) {
    EXPECT_EQ(Import(contents, true), "") << contents;
    EXPECT_EQ(Entries(), Tags{}) << contents;
    EXPECT_FALSE(needs_write_) << contents;
  }
}

// What editors leave: a byte-order mark first, empty lines last.
TEST_F(TagImportTest, AByteOrderMarkAndEmptyLinesAtTheEndAreNoTags) {
  EXPECT_EQ(Import("\xEF\xBB\xBFTITLE=t\nA=1\n\n\n", true), "");
  EXPECT_EQ(Entries(), (Tags{"TITLE=t", "A=1"}));
}

TEST_F(TagImportTest, LinesUpToTheLimitAreAccepted) {
  const std::string longest = "A=" + std::string(65532, 'x');  // 65534 bytes
  // The first line ends at a newline and the second at the end of the file, so both ways of ending
  // a line of full length are covered.
  EXPECT_EQ(Import(longest + "\n" + longest, true), "");
  EXPECT_EQ(Entries(), (Tags{longest, longest}));
}

TEST_F(TagImportTest, StopsAtTheFirstBadLineKeepingTheLinesBefore) {
  const std::string too_long = "A=" + std::string(65533, 'x');  // 65535 bytes
  const std::string name = import_;
  // Messages that begin with the import file's name come from ImportTags itself, the one that
  // begins with "a.flac" from SetTagField. The string with a NUL needs its length of 10 spelled
  // out, or it would end at the NUL. The literals are split after \xBF because the B that follows
  // would be read as another hex digit.
  const struct {
    std::string contents;
    std::string message;
  } kCases[] = {
      // Only empty lines at the end are no error.
      {"A=1\n\nB=2\n", name + ": ERROR: line 2: malformed vorbis comment field \"\",\n"
                              "       field contains no '=' character\n"},
      {"A=1\n\n\n\nB=2", name + ": ERROR: line 2: malformed vorbis comment field \"\",\n"
                                "       field contains no '=' character\n"},
      {"A=1\nno equals\nB=2\n",
       name + ": ERROR: line 2: malformed vorbis comment field \"no equals\",\n"
              "       field contains no '=' character\n"},
      {"A=1\nB~=2\n", name + ": ERROR: line 2: malformed vorbis comment field \"B~=2\",\n"
                             "       field name contains invalid character\n"},
      {"A=1\n" + too_long + "\nB=2\n", name + ": ERROR: line 2: line too long, aborting\n"},
      {"A=1\n" + too_long, name + ": ERROR: line 2: line too long, aborting\n"},
      {std::string("A=1\nB=x\0y\n", 10),
       name + ": ERROR: line 2: line contains a NUL byte, aborting\n"},
      {"A=1\nB=\xff\nC=2\n",
       "a.flac: ERROR: " + name + ": line 2: tag value for 'B' is not valid UTF-8\n"},
      // A byte-order mark begins only the file.
      {"A=1\n\xEF\xBB\xBF"
       "B=2\n",
       name + ": ERROR: line 2: malformed vorbis comment field \"\xEF\xBB\xBF"
              "B=2\",\n"
              "       field name contains invalid character\n"},
  };
  for (const auto& c : kCases) {
    block_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    // Only the first 20 bytes label a failure, which keeps the 65535-byte lines out of the test
    // output.
    EXPECT_EQ(Import(c.contents, false), c.message) << c.contents.substr(0, 20);
    EXPECT_EQ(Entries(), Tags{"A=1"}) << c.contents.substr(0, 20);
  }
}

// Each leading TAB turns into a line end, so "A=one", TAB "two", a lone TAB and TAB "four" give
// "A=one\ntwo\n\nfour". A line with just a TAB is not an empty line, so it adds a line end even at
// the end of the file.
TEST_F(TagImportTest, JoinsTabLedLinesToTheEntryBefore) {
  const struct {
    std::string contents;
    Tags entries;
  } kCases[] = {
      {"A=one\n\ttwo\n\t\n\tfour\nB=2\n", {"A=one\ntwo\n\nfour", "B=2"}},
      {"A=ends\n\t\n", {"A=ends\n"}},
      {"A=\n\t\n\t\n", {"A=\n\n"}},
      // Only the first TAB marks the continuation; a CR stays in the value.
      {"A=x\r\n\t\t y\r\n\t \tz\n", {"A=x\r\n\t y\r\n \tz"}},
      {"A=1\n\tlast", {"A=1\nlast"}},
      // A TAB inside or at the end of a line is text like any other.
      {"A=\tx\t\nB=y\n", {"A=\tx\t", "B=y"}},
  };
  for (const auto& c : kCases) {
    block_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    EXPECT_EQ(Import(c.contents, true), "") << c.contents;
    EXPECT_EQ(Entries(), c.entries) << c.contents;
  }
  // Each line counts for the limit, not the whole entry.
  const std::string longest = "\t" + std::string(65533, 'x');
  block_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  // The entry comes to 2 + 2 * 65534 = 131070 bytes, about twice what a single line may hold.
  EXPECT_EQ(Import("A=\n" + longest + "\n" + longest + "\n", true), "");
  EXPECT_EQ(Entries(), Tags{"A=\n" + longest.substr(1) + "\n" + longest.substr(1)});
}

// An entry is applied only once a line that does not continue it has been read, so a bad
// continuation loses the whole of B while A=1 stays. The overlong line still counts as a
// continuation, because its first 65534 bytes, TAB included, were read before the limit was hit.
// With no entry before it, a line led by a TAB is parsed as a field of its own and refused.
TEST_F(TagImportTest, BadContinuationStopsTheImportWithoutItsEntry) {
  const std::string name = import_;
  const struct {
    std::string contents;
    Tags entries;
    std::string message;
  } kCases[] = {
      {"\tA=1\nB=2\n",
       {},
       name + ": ERROR: line 1: malformed vorbis comment field \"\tA=1\",\n"
              "       field name contains invalid character\n"},
      {"\tmore\n",
       {},
       name + ": ERROR: line 1: malformed vorbis comment field \"\tmore\",\n"
              "       field contains no '=' character\n"},
      {"A=1\nB=2\n\t" + std::string(65534, 'x') + "\n",
       {"A=1"},
       name + ": ERROR: line 3: line too long, aborting\n"},
      {std::string("A=1\nB=2\n\tx\0y\n", 13),
       {"A=1"},
       name + ": ERROR: line 3: line contains a NUL byte, aborting\n"},
      // Named by the line where the entry begins.
      {"A=1\nB=2\n\t\xff\n",
       {"A=1"},
       "a.flac: ERROR: " + name + ": line 2: tag value for 'B' is not valid UTF-8\n"},
  };
  for (const auto& c : kCases) {
    block_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    EXPECT_EQ(Import(c.contents, false), c.message) << c.contents.substr(0, 20);
    EXPECT_EQ(Entries(), c.entries) << c.contents.substr(0, 20);
  }
}

TEST_F(TagImportTest, EntryMayNotOutgrowAMetadataBlock) {
  const std::string line = "\t" + std::string(65533, 'x') + "\n";
  std::string contents = "A=1\nB=\n";
  while (contents.size() < (size_t{1} << 24) + line.size()) contents += line;
  EXPECT_EQ(Import(contents, false),
            import_ + ": ERROR: line 259: tag too long for a metadata block, aborting\n");
  EXPECT_EQ(Entries(), Tags{"A=1"});
}

// The three calls fail at different stages: the empty name before any open, the missing file at
// fopen, and the directory, which can be opened for reading, at the first read. One capture
// collects all three messages in order.
TEST_F(TagImportTest, ReportsFilesThatCannotBeRead) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ImportTags("a.flac", block_.get(), "", &needs_write_, false));
  const std::string missing = dir_.File("missing.txt");
  EXPECT_FALSE(ImportTags("a.flac", block_.get(), missing.c_str(), &needs_write_, false));
  EXPECT_FALSE(ImportTags("a.flac", block_.get(), dir_.path().c_str(), &needs_write_, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a.flac: ERROR: empty import file name\n"
            "a.flac: ERROR: can't open import file " +
                missing +
                ": No such file or directory\n"
                "a.flac: ERROR: can't read import file " +
                dir_.path() + " at line 1: Is a directory\n");
  EXPECT_FALSE(needs_write_);
}

}  // namespace
