/*
 * Checks how stored bytes become JSON and how diagnostic lines reach a report. The text tests run
 * JsonText, Base64 and JsonTagEntry over tables of cases. The capture test switches the target
 * between two reports while lines are written, then writes the first report as its JSON line. The
 * target is one global pointer, so it is set back to null before the reports go out of scope.
 */
#include "common/json_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/diagnostics.h"

namespace {

TEST(JsonTextTest, ValidUtf8IsAStringAnythingElseItsBytesInBase64) {
  const struct {
    std::string bytes;
    bool utf8;
  } kCases[] = {
      {"", true},
      {"plain", true},
      {std::string("nul\0inside", 10), true},
      {"\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf", true},  // up to U+10FFFF
      {"\xff", false},
      {"\xc0\x80", false},          // overlong NUL
      {"\xe0\x9f\xbf", false},      // overlong below U+0800
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf0\x8f\xbf\xbf", false},  // overlong below U+10000
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x99", false},          // cut short
      {"caf\xe9", false},           // Latin-1
      {"\x80", false},              // a lone continuation byte
  };
  for (const auto& c : kCases) {
    const Json text = JsonText(c.bytes);
    if (c.utf8) {
      EXPECT_EQ(text, Json(c.bytes)) << c.bytes;
      // The library writes it without complaint.
      EXPECT_NO_THROW(static_cast<void>(text.dump())) << c.bytes;
    } else {
      // The expected object relies on Base64 itself, which the next test compares with fixed
      // strings.
      const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
      EXPECT_EQ(text, Json({{"base64", Base64(data, c.bytes.size())}})) << c.bytes;
    }
  }
}

TEST(JsonTextTest, Base64OfTheStandardVectors) {
  // One byte left over gives two characters and "==", two give three and "=". For "fo" the 6-bit
  // values are 25, 38 and 60, hence "Zm8=".
  const struct {
    const char* bytes;
    const char* base64;
  } kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Base64(reinterpret_cast<const uint8_t*>(c.bytes), strlen(c.bytes)), c.base64)
        << c.bytes;
  }
}

TEST(JsonTextTest, TagEntriesSplitAtTheFirstEquals) {
  const struct {
    std::string entry;
    Json expected;
  } kCases[] = {
      {"TITLE=a=b", {{"name", "TITLE"}, {"value", "a=b"}}},
      {"EMPTY=", {{"name", "EMPTY"}, {"value", ""}}},
      {"NOVALUE", {{"name", "NOVALUE"}, {"value", nullptr}}},
      {"=x", {{"name", ""}, {"value", "x"}}},
  };
  for (const auto& c : kCases) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = static_cast<FLAC__uint32>(c.entry.size());
    // The entry only points at its bytes, so this copy must live until the comparison; the case
    // itself is const and the entry's pointer is not.
    std::string bytes = c.entry;
    entry.entry = reinterpret_cast<FLAC__byte*>(bytes.data());
    EXPECT_EQ(JsonTagEntry(entry), c.expected) << c.entry;
  }
}

TEST(DiagnosticsCaptureTest, KeepsEachLineForTheReportItWasWrittenFor) {
  FileReport first = NewFileReport("a.flac");
  FileReport second = NewFileReport("b.flac");
  const std::string long_line(2000, 'x');  // longer than a message usually is
  {
    // Its destructor stops the keeping and clears the target when this block ends.
    const DiagnosticsCapture capture;
    testing::internal::CaptureStderr();
    CaptureDiagnosticsFor(&first);
    DiagnosticText("one ");
    Diagnostic("%s\n", "line");
    // The leading newline ends an empty line, kept as "", while "begun " stays unfinished until
    // the target changes.
    DiagnosticText("\nbegun ");
    CaptureDiagnosticsFor(&second);  // the line begun belongs to the first
    Diagnostic("%s\n", long_line.c_str());
    CaptureDiagnosticsFor(nullptr);
    DiagnosticText("nobody's\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "one line\n\nbegun " + long_line + "\nnobody's\n");
  }
  EXPECT_EQ(first.messages, (std::vector<std::string>{"one line", "", "begun "}));
  EXPECT_EQ(second.messages, std::vector<std::string>{long_line});
  // Without a capture nothing is kept.
  CaptureDiagnosticsFor(&second);
  testing::internal::CaptureStderr();
  DiagnosticText("said only\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "said only\n");
  CaptureDiagnosticsFor(nullptr);
  // Still one message: second was the target again, but the capture had ended.
  EXPECT_EQ(second.messages.size(), 1u);
  // WriteJsonLine overwrites the "ok" set at creation, so "status" keeps its place ahead of
  // "messages".
  first.failed = true;
  testing::internal::CaptureStdout();
  WriteJsonLine(first, stdout);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\"kind\":\"file\",\"file\":\"a.flac\",\"status\":\"failed\","
            "\"messages\":[\"one line\",\"\",\"begun \"]}\n");
}

}  // namespace
