/*
 * Runs tag operations directly on the metadata chain of a small FLAC file and checks the entries,
 * the printed text, the error messages and the flag that asks for a write. Each test prepares the
 * file on disk, loads its chain, runs operations through TagOperation and then looks at the chain
 * in memory. The fixture does not write the chain back, so reloading the file drops the edits made
 * since the last load. A reload also lowers the flag, which otherwise stays as earlier runs left
 * it.
 */
#include "tags/tag_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

Operation Op(OperationKind kind, const std::string& text = "") {
  Operation op;
  op.kind = kind;
  op.text = text;
  return op;
}

// Splits at the first '=', so "TITLE=a=b" gives the name TITLE and the value "a=b". The field must
// hold a '=': without one, find returns npos, npos + 1 wraps to 0, and the whole field would
// become both name and value.
Operation SetTag(const std::string& field) {
  Operation op;
  op.kind = OperationKind::kSetTag;
  op.field_spec.field = field;
  const size_t equals = field.find('=');
  op.field_spec.field_name = field.substr(0, equals);
  op.field_spec.field_value = field.substr(equals + 1);
  op.field_spec.field_value_length = static_cast<uint32_t>(op.field_spec.field_value.size());
  return op;
}

// The path takes the place of the value, and the flag tells the operation to read the value from
// that file.
Operation SetTagFromFile(const std::string& name, const std::string& path) {
  Operation op = SetTag(name + "=" + path);
  op.field_spec.field_value_from_file = true;
  return op;
}

// Runs tag operations on the chain of a small FLAC file, in memory, as the
// driver would. The encoder gives every file a VORBIS_COMMENT block.
class TagOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFlacFile(path_));
    Load();
  }
  // Resetting the pointer drops the previous chain, so block pointers taken from it must not be
  // used after a reload.
  void Load() {
    chain_.reset(FLAC__metadata_chain_new());
    ASSERT_TRUE(FLAC__metadata_chain_read(chain_.get(), path_.c_str()));
    needs_write_ = false;
  }
  // Replaces the file's VORBIS_COMMENT block with one holding these entries.
  void UseEntries(const std::vector<std::string>& entries) {
    ASSERT_TRUE(ReplaceVorbisComments(path_, entries));
    Load();
  }
  void RemoveVorbisComment() {
    ASSERT_TRUE(RemoveVorbisComments(path_));
    Load();
  }
  // The context is built anew for each run, so a test can change prefix_ between runs. The flag is
  // passed by address and is not cleared here: after several runs it tells whether one of them
  // raised it.
  bool Run(const Operation& op, bool raw = false) {
    ShorthandContext ctx;
    ctx.filename = "a.flac";
    ctx.results = FileResults(ctx.filename, prefix_, nullptr);
    ctx.chain = chain_.get();
    ctx.needs_write = &needs_write_;
    ctx.utf8_convert = !raw;
    return TagOperation(ctx, op);
  }
  // Runs the operation and returns what it printed on stderr.
  std::string RunForErrors(const Operation& op, bool expected_ok, bool raw = false) {
    // The check inside the capture is an EXPECT, which carries on after a failure, so the capture
    // is ended in either case.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(op, raw), expected_ok);
    return testing::internal::GetCapturedStderr();
  }
  std::string RunForOutput(const Operation& op, bool raw = false) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Run(op, raw));
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  std::vector<FLAC__MetadataType> Types() {
    std::vector<FLAC__MetadataType> types;
    // A new iterator already stands on the first block, hence do-while: a plain while on next
    // would skip STREAMINFO.
    IteratorPtr it = NewIterator(chain_.get());
    do {
      types.push_back(FLAC__metadata_iterator_get_block_type(it.get()));
    } while (FLAC__metadata_iterator_next(it.get()));
    return types;
  }
  // The entries of the chain's first VORBIS_COMMENT block, as stored.
  std::vector<std::string> Entries() {
    IteratorPtr it = NewIterator(chain_.get());
    do {
      const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
      if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) return CommentEntries(*block);
    } while (FLAC__metadata_iterator_next(it.get()));
    return {};
  }

  TempDir dir_;
  // Uses dir_ in its initializer, so it must stay declared after it.
  std::string path_ = dir_.File("a.flac");
  ChainPtr chain_;
  bool needs_write_ = false;
  bool prefix_ = false;
};

using Tags = std::vector<std::string>;

TEST_F(TagOpsTest, RemovesAndSetsEntries) {
  const Tags kStart = {"ARTIST=A", "title=T", "artist=b"};
  const struct {
    Operation op;
    Tags expected;
    bool changed;
  } kCases[] = {
      {Op(OperationKind::kRemoveTag, "Artist"), {"title=T"}, true},
      {Op(OperationKind::kRemoveFirstTag, "artist"), {"title=T", "artist=b"}, true},
      {Op(OperationKind::kRemoveTag, "ALBUM"), kStart, false},
      {Op(OperationKind::kRemoveFirstTag, "ALBUM"), kStart, false},
      // A name is only the part before "=": ART does not match ARTIST.
      {Op(OperationKind::kRemoveTag, "ART"), kStart, false},
      {Op(OperationKind::kRemoveAllTags), {}, true},
      // A set never replaces: the new entry goes after all others.
      {SetTag("ARTIST=B"), {"ARTIST=A", "title=T", "artist=b", "ARTIST=B"}, true},
      {SetTag("EMPTY="), {"ARTIST=A", "title=T", "artist=b", "EMPTY="}, true},
  };
  for (const auto& c : kCases) {
    // Each case starts from a fresh chain, with the flag down. Without this, the entries and the
    // flag of one case would leak into the next.
    UseEntries(kStart);
    EXPECT_TRUE(Run(c.op)) << c.op.text << c.op.field_spec.field;
    EXPECT_EQ(Entries(), c.expected) << c.op.text << c.op.field_spec.field;
    EXPECT_EQ(needs_write_, c.changed) << c.op.text << c.op.field_spec.field;
  }
}

TEST_F(TagOpsTest, RemovingAllTagsOfAnEmptyBlockChangesNothing) {
  UseEntries({});
  EXPECT_TRUE(Run(Op(OperationKind::kRemoveAllTags)));
  EXPECT_FALSE(needs_write_);
}

TEST_F(TagOpsTest, WithoutVorbisCommentOnlySetAndImportAddTheBlock) {
  // The padding gives the file a block after STREAMINFO, so the test can tell where a new
  // VORBIS_COMMENT block goes: to the end of the chain, not right behind STREAMINFO.
  std::vector<BlockPtr> padding;
  padding.push_back(MakePaddingBlock(100));
  ASSERT_TRUE(AppendBlocks(path_, std::move(padding)));
  RemoveVorbisComment();
  const std::vector<FLAC__MetadataType> kWithout = {FLAC__METADATA_TYPE_STREAMINFO,
                                                    FLAC__METADATA_TYPE_PADDING};
  ASSERT_EQ(Types(), kWithout);

  // One capture spans all six operations, so a single line from one of them fails the test.
  testing::internal::CaptureStdout();
  for (const Operation& op : {Op(OperationKind::kShowVendorTag), Op(OperationKind::kShowTag, "A"),
                              Op(OperationKind::kRemoveAllTags), Op(OperationKind::kRemoveTag, "A"),
                              Op(OperationKind::kRemoveFirstTag, "A"),
                              Op(OperationKind::kExportTagsTo, dir_.File("tags.txt"))}) {
    EXPECT_TRUE(Run(op)) << static_cast<int>(op.kind);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(needs_write_);
  // The export is empty, so that it never holds another file's tags.
  EXPECT_TRUE(FileExists(dir_.File("tags.txt")));
  EXPECT_EQ(ReadFile(dir_.File("tags.txt")), "");
  EXPECT_EQ(Types(), kWithout);

  EXPECT_TRUE(Run(SetTag("TITLE=x")));
  const std::vector<FLAC__MetadataType> kWith = {FLAC__METADATA_TYPE_STREAMINFO,
                                                 FLAC__METADATA_TYPE_PADDING,
                                                 FLAC__METADATA_TYPE_VORBIS_COMMENT};
  EXPECT_EQ(Types(), kWith);
  EXPECT_EQ(Entries(), Tags{"TITLE=x"});
  EXPECT_TRUE(needs_write_);
}

TEST_F(TagOpsTest, ShowsMatchingEntriesInStoredOrder) {
  // The mixed case shows that names match without regard to case but print as stored. ARTISTS
  // shows that a longer name with the same beginning is no match.
  UseEntries({"ARTIST=A", "title=T", "artist=b", "ARTISTS=c"});
  EXPECT_EQ(RunForOutput(Op(OperationKind::kShowTag, "artist")), "ARTIST=A\nartist=b\n");
  EXPECT_EQ(RunForOutput(Op(OperationKind::kShowVendorTag)), "test vendor\n");
  prefix_ = true;
  EXPECT_EQ(RunForOutput(Op(OperationKind::kShowTag, "TITLE")), "a.flac:title=T\n");
  EXPECT_EQ(RunForOutput(Op(OperationKind::kShowVendorTag)), "a.flac:test vendor\n");
  EXPECT_FALSE(needs_write_);
}

// The test process runs in the "C" locale, which the tag code takes as UTF-8:
// text comes in unchanged but for each byte that is not UTF-8, which becomes
// "#".
TEST_F(TagOpsTest, ConvertsThroughTheLocalCharacterSetUnlessRaw) {
  UseEntries({});
  // The bytes c3 a9 are one valid UTF-8 character and stay; the lone e9 after them is not valid
  // and is stored as "#". The raw run stores its bytes without conversion. As a set adds an entry,
  // both are there afterwards.
  EXPECT_TRUE(Run(SetTag("TITLE=caf\xc3\xa9\xe9")));
  EXPECT_TRUE(Run(SetTag("TITLE=caf\xc3\xa9"), /*raw=*/true));
  EXPECT_EQ(Entries(), (Tags{"TITLE=caf\xc3\xa9#", "TITLE=caf\xc3\xa9"}));
  EXPECT_EQ(RunForOutput(Op(OperationKind::kShowTag, "TITLE")),
            "TITLE=caf\xc3\xa9#\nTITLE=caf\xc3\xa9\n");
  EXPECT_EQ(RunForOutput(Op(OperationKind::kShowTag, "TITLE"), /*raw=*/true),
            "TITLE=caf\xc3\xa9#\nTITLE=caf\xc3\xa9\n");
}

TEST_F(TagOpsTest, RefusesEntriesThatAreNotValidUtf8) {
  UseEntries({});
  // Only a raw run brings the ff byte as far as the validity check; the conversion would have
  // turned it into "#" first.
  EXPECT_EQ(RunForErrors(SetTag("TITLE=\xff"), false, /*raw=*/true),
            "a.flac: ERROR: tag value for 'TITLE' is not valid UTF-8\n");
  EXPECT_EQ(Entries(), Tags{});
  EXPECT_FALSE(needs_write_);
}

TEST_F(TagOpsTest, SetsValuesFromFiles) {
  UseEntries({});
  const std::string value = dir_.File("value.txt");
  const std::string big = dir_.File("big.txt");
  // A row's expected text is an entry when the set works and the message when it fails; the loop
  // tells them apart by the word ERROR. The row with a NUL gives its length of 3, since a plain
  // literal would end at the NUL.
  const struct {
    std::string contents;
    bool raw;
    std::string expected;  // the entry, or the message
    std::string warning = "";
  } kCases[] = {
      {"line one\nline two\n", false, "V=line one\nline two\n"},
      {"", false, "V="},
      {"caf\xc3\xa9", true, "V=caf\xc3\xa9"},
      {"caf\xc3\xa9\xe9", false, "V=caf\xc3\xa9#",
       "a.flac: WARNING: 1 byte of the value of tag 'V' is not valid in UTF-8; stored as '#'\n"},
      {std::string("a\0b", 3), false,
       "a.flac: ERROR: file '" + value + "' for 'V' tag value has embedded NULs\n"},
      {"\xff", true, "a.flac: ERROR: file '" + value + "' for 'V' tag value is not valid UTF-8\n"},
  };
  for (const auto& c : kCases) {
    UseEntries({});
    WriteFile(value, c.contents);
    const bool fails = c.expected.find("ERROR") != std::string::npos;
    const std::string err = RunForErrors(SetTagFromFile("V", value), !fails, c.raw);
    if (fails) {
      EXPECT_EQ(err, c.expected);
      EXPECT_EQ(Entries(), Tags{});
    } else {
      EXPECT_EQ(err, c.warning);
      EXPECT_EQ(Entries(), Tags{c.expected});
    }
    EXPECT_EQ(needs_write_, !fails);
  }

  UseEntries({});
  // The limit is tried from both sides: 1048575 bytes are accepted, one byte more is refused. The
  // stored entry is two bytes longer than the file, for "V=".
  WriteFile(big, std::string(1048575, 'x'));
  EXPECT_EQ(RunForErrors(SetTagFromFile("V", big), true), "");
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].size(), 2 + 1048575u);
  WriteFile(big, std::string(1048576, 'x'));
  EXPECT_EQ(RunForErrors(SetTagFromFile("V", big), false),
            "a.flac: ERROR: file '" + big + "' for 'V' tag value is too large\n");
  EXPECT_EQ(RunForErrors(SetTagFromFile("V", dir_.File("missing")), false),
            "a.flac: ERROR: can't open file '" + dir_.File("missing") + "' for 'V' tag value\n");
  EXPECT_EQ(RunForErrors(SetTagFromFile("V", dir_.path()), false),
            "a.flac: ERROR: while reading file '" + dir_.path() +
                "' for 'V' tag value: Is a directory\n");
  // Still the one entry set from the 1048575 bytes: none of the failures after it added or removed
  // anything.
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(TagOpsTest, ExportsEveryEntryWithoutTheVendor) {
  UseEntries({"ARTIST=A", "title=T"});
  const std::string out = dir_.File("tags.txt");
  EXPECT_EQ(RunForErrors(Op(OperationKind::kExportTagsTo, out), true), "");
  EXPECT_EQ(ReadFile(out), "ARTIST=A\ntitle=T\n");
  EXPECT_FALSE(needs_write_);
  // The name "-" sends the export to standard output instead of a file of that name.
  EXPECT_EQ(RunForOutput(Op(OperationKind::kExportTagsTo, "-")), "ARTIST=A\ntitle=T\n");

  EXPECT_EQ(RunForErrors(Op(OperationKind::kExportTagsTo, ""), false),
            "a.flac: ERROR: empty export file name\n");
  const std::string bad = dir_.File("no/such/dir");
  EXPECT_EQ(RunForErrors(Op(OperationKind::kExportTagsTo, bad), false),
            "a.flac: ERROR: can't open export file " + bad + ": No such file or directory\n");
  // On Linux /dev/full opens like a file but answers writes with ENOSPC, so this reaches the
  // failure of the write, where the case before it fails at the open.
  EXPECT_EQ(RunForErrors(Op(OperationKind::kExportTagsTo, "/dev/full"), false),
            "a.flac: ERROR: can't write export file /dev/full: No space left on device\n");
}

}  // namespace
