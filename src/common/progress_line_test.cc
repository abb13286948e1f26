#include "common/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

TEST(ProgressLineTest, TextGivesDoneElapsedAndLeft) {
  EXPECT_EQ(ProgressText("checked", 0, 10, 0.2), "checked 0 of 10 files, 0:00 elapsed");
  EXPECT_EQ(ProgressText("checked", 5, 10, 65.0), "checked 5 of 10 files, 1:05 elapsed, 1:05 left");
  EXPECT_EQ(ProgressText("checked", 1, 3, 3600.0),
            "checked 1 of 3 files, 1:00:00 elapsed, 2:00:00 left");
  EXPECT_EQ(ProgressText("checked", 3, 3, 7.0), "checked 3 of 3 files, 0:07 elapsed, 0:00 left");
}

std::string Contents(FILE* f) {
  std::string text(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  EXPECT_EQ(fread(text.data(), 1, text.size(), f), text.size());
  return text;
}

// Drawn over itself with a carriage return and erased before other text;
// nothing at all when it is not shown.
TEST(ProgressLineTest, DrawsAndClearsOnlyWhenShown) {
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ProgressLine line(2, "checked", out, /*shown=*/true);
    line.Update(2);
    line.Clear();
    line.Clear();  // nothing drawn: nothing to erase
  }
  EXPECT_EQ(Contents(out), "\rchecked 2 of 2 files, 0:00 elapsed, 0:00 left\033[K\r\033[K");
  fclose(out);

  out = tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ProgressLine line(2, "checked", out, /*shown=*/false);
    line.Update(1);
    line.Update(2);
  }
  EXPECT_EQ(ftell(out), 0);
  fclose(out);
}

// Clearing the line does not start the tenth of a second over: updates
// right after it wait, the last file's does not.
TEST(ProgressLineTest, ClearKeepsTheLimit) {
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  const auto start = std::chrono::steady_clock::now();
  {
    ProgressLine line(3, "checked", out, /*shown=*/true);
    line.Update(1);
    line.Clear();
    line.Update(2);
    line.Clear();
    line.Update(3);
    line.Clear();
  }
  // Only a machine that stalled the test for a tenth of a second may have
  // drawn the second count.
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(90)) {
    EXPECT_EQ(Contents(out),
              "\rchecked 1 of 3 files, 0:00 elapsed, 0:00 left\033[K\r\033[K"
              "\rchecked 3 of 3 files, 0:00 elapsed, 0:00 left\033[K\r\033[K");
  }
  fclose(out);
}

}  // namespace
