// Inputs the fuzz targets found faults with. The FLAC files are "fLaC"
// followed by the bytes the fuzzer wrote after it, run end to end; under the
// sanitizer build a fault that comes back stops the program.
#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/flac_ptr.h"
#include "cuesheet/cuesheet_parser.h"
#include "cuesheet/cuesheet_writer.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

class FuzzRegressionsTest : public ::testing::Test {
 protected:
  std::string Flac(const std::string& bytes_after_marker) {
    const std::string path = dir_.File("fuzz.flac");
    WriteFile(path, "fLaC" + bytes_after_marker);
    return path;
  }
  TempDir dir_;
};

// A PICTURE block whose type is no value of libFLAC's enumeration.
TEST_F(FuzzRegressionsTest, ListsPictureTypeOutsideTheEnumeration) {
  const std::string flac = Flac(std::string("\x86\0\0\0\x40", 5) + std::string(31, '\0'));
  const RunResult r = RunTagsmith({"--list", flac});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  type: 1073741824 (UNDEFINED)\n"), std::string::npos) << r.out;
}

// A VORBIS_COMMENT block of length 0, which libFLAC reads as empty with a
// vendor string of its own: a tag set on it is written with the block's real
// length, so the file reads back.
TEST_F(FuzzRegressionsTest, SetsTagOnVorbisCommentBlockOfLengthZero) {
  const std::string flac =
      Flac(std::string("\x07\0\0\x10-qgr$\xf3\xd4\xa0\xf8\x16(\xfc\xe9\x86LS\x84\0\0\0", 24));
  RunResult r = RunTagsmith({"--remove-tag=TITLE", "--set-tag=TITLE=fuzz", flac});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunTagsmith({"--list", "--block-type=VORBIS_COMMENT", flac});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("    comment[0]: TITLE=fuzz\n"), std::string::npos) << r.out;
}

// A damaged file: the second VORBIS_COMMENT block says 51 bytes but holds 39,
// and libFLAC reads what it holds. The edit is refused and the file left as
// it was, rather than written as libFLAC would write it, unreadable.
TEST_F(FuzzRegressionsTest, RefusesToWriteBlocksWhoseLengthsDoNotMatch) {
  std::string bytes(
      "\x00\x00\x00\x22\x00\x10\x00\x10\x00\x00\x22\x00\x00\x22\x0a\xc4"
      "\x43\x70\x00\x00\x00\x40\x93\xf2\xc6\xdb\x4b\x3c\x7d\xc3\x49\xc1"
      "\x3f\x85\x2e\x57\x8d\xe2",
      38);
  const std::string vendor = "reference libFLAC 1.4.2 20221022";
  bytes += std::string("\x04\0\0\x28\x20\0\0\0", 8) + vendor + std::string(4, '\0');
  bytes +=
      std::string("\x84\0\0\x33\x1f\0\0\0", 8) + vendor.substr(0, 31) + std::string(4 + 12, '\0');
  const std::string flac = Flac(bytes);
  const std::string before = ReadFile(flac);
  RunResult r = RunTagsmith({"--list", flac});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTagsmith({"--set-tag=TITLE=fuzz", flac});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(flac + ": ERROR: writing FLAC file, status = "
                               "\"FLAC__METADATA_CHAIN_STATUS_BAD_METADATA\"",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(ReadFile(flac) == before);
}

// A CD sheet whose index lies more than 2^32 CD frames in: written as it was
// read, not with its frame number cut to 32 bits.
TEST(FuzzRegressionsCuesheetTest, WritesIndexBeyondThirtyTwoBitsOfFrames) {
  std::string sheet = "TRACK 01 AUDIO\n  INDEX 01 00:00:00\n  INDEX 02 9050405:00:01\n";
  FILE* in = fmemopen(sheet.data(), sheet.size(), "r");
  ASSERT_NE(in, nullptr);
  BlockPtr cuesheet(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  const char* message = nullptr;
  uint32_t line = 0;
  const bool ok =
      ParseCuesheet(in, &message, &line, cuesheet.get(), 44100, true, uint64_t{1} << 62);
  fclose(in);
  ASSERT_TRUE(ok) << message;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EmitCuesheet(out, cuesheet.get(), "\"a.flac\" FLAC");
  fclose(out);
  const std::string written(text, size);
  free(text);
  EXPECT_NE(written.find("\n    INDEX 02 9050405:00:01\n"), std::string::npos) << written;
}

}  // namespace
