/*
 * Sends the same two results through both modes and checks that only the chosen form leaves a
 * trace. SayTwo says the results, and Written reads back what reached a temporary file. With a
 * report the stream must stay empty and the fields must appear in the object.
 */
#include "common/file_results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/file_ptr.h"
#include "common/json_report.h"

namespace {

// What was written to the stream so far.
std::string Written(FILE* stream) {
  fflush(stream);
  // Writing began at byte 0, so the position after the flush is the number of bytes to read back.
  std::string text(static_cast<size_t>(ftell(stream)), '\0');
  rewind(stream);
  text.resize(fread(text.data(), 1, text.size(), stream));
  return text;
}

// Two results of a file, the second of which fails in text: a line, and a
// line that a writer reports as not written.
bool SayTwo(const FileResults& results) {
  results.Say(
      [](const ResultText& text) {
        text.Prefix();
        fputs("first\n", text.out);
      },
      [](Json& object) { object["first"] = 1; });
  // Only the text form returns false, so the result of this call shows which form ran.
  return results.Say(
      [](const ResultText& text) {
        text.Prefix();
        fputs("second\n", text.out);
        return false;
      },
      [](Json& object) { object["second"] = 2; });
}

TEST(FileResultsTest, TextGoesToTheStreamWithThePrefixOnlyWhenPrefixed) {
  for (const bool prefixed : {false, true}) {
    const FilePtr out(tmpfile());
    ASSERT_TRUE(out);
    const FileResults results("a.flac", prefixed, nullptr, out.get());
    EXPECT_FALSE(SayTwo(results)) << "the text writer's own result";
    EXPECT_EQ(Written(out.get()), prefixed ? "a.flac:first\na.flac:second\n" : "first\nsecond\n");
  }
}

TEST(FileResultsTest, WithAReportTheFieldsGoIntoItsObjectAndNoTextIsWritten) {
  const FilePtr out(tmpfile());
  ASSERT_TRUE(out);
  FileReport report = NewFileReport("a.flac");
  // A prefix and a stream are given as well, but a report that is not null takes precedence over
  // both.
  const FileResults results("a.flac", true, &report, out.get());
  EXPECT_TRUE(SayTwo(results)) << "a form that returns nothing has succeeded";
  EXPECT_TRUE(results.Say(kNoText, kNoFields));
  EXPECT_EQ(Written(out.get()), "");
  EXPECT_EQ(report.object.dump(),
            R"({"kind":"file","file":"a.flac","status":"ok","first":1,"second":2})");
}

}  // namespace
