// Inputs the fuzz targets found faults with, run end to end. Each file is
// "fLaC" followed by the bytes the fuzzer wrote after it; under the sanitizer
// build a fault that comes back stops the program.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
