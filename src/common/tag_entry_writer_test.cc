/*
 * Checks the exact bytes that TagEntryWriter and TagExportWriter put out, and the loss the second
 * one reports. Both tests lay an entry over a local string's bytes and let the writer fill a
 * memory stream, whose buffer is then compared with the expected text.
 */
#include "common/tag_entry_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Write(const char* prefix, const std::string& bytes, bool raw, bool null = false) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  // The conversion takes the entry as a C string, so it needs the NUL that std::string keeps past
  // the counted bytes.
  std::string copy = bytes;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = static_cast<FLAC__uint32>(copy.size());
  entry.entry = null ? nullptr : reinterpret_cast<FLAC__byte*>(copy.data());
  TagEntryWriter(prefix, entry, raw, out);
  // Closing flushes the stream and settles buffer and size, so both are read only afterwards; the
  // buffer is then the caller's to free.
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// The test process runs in the "C" locale, which the tag code takes as UTF-8.
TEST(TagEntryWriterTest, WritesOneLine) {
  EXPECT_EQ(Write(nullptr, "TITLE=x", false), "TITLE=x\n");
  EXPECT_EQ(Write("a.flac", "TITLE=x", false), "a.flac:TITLE=x\n");
  EXPECT_EQ(Write("a.flac", "", false, /*null=*/true), "\n");
  EXPECT_EQ(Write(nullptr, "T=caf\xc3\xa9\xff", false), "T=caf\xc3\xa9#\n");
  // Raw, the stored bytes go out exactly, past a NUL too.
  EXPECT_EQ(Write(nullptr, std::string("T=\xff\0z", 5), true), std::string("T=\xff\0z\n", 6));
}

TEST(TagExportWriterTest, PutsEachFurtherLineOfAValueAfterATab) {
  const struct {
    // A std::string with its length given can hold a NUL: the 7 bytes of "T=a\nb\0c" would end
    // after b as a plain literal.
    std::string entry;
    bool raw;
    std::string expected;
    ExportLoss loss;
  } kCases[] = {
      {"T=x", false, "T=x\n", ExportLoss::kNone},
      {"T=a\nb", false, "T=a\n\tb\n", ExportLoss::kNone},
      {"T=a\n", false, "T=a\n\t\n", ExportLoss::kNone},
      {"T=\n\n", true, "T=\n\t\n\t\n", ExportLoss::kNone},
      {"T=a\r\n\tb \r", false, "T=a\r\n\t\tb \r\n", ExportLoss::kNone},
      {"T=caf\xc3\xa9\n\xc3\xa9", false, "T=caf\xc3\xa9\n\t\xc3\xa9\n", ExportLoss::kNone},
      // What an import would not give back.
      {std::string("T=a\nb\0c", 7), false, "T=a\n\tb\n", ExportLoss::kNulByte},
      {std::string("T=a\nb\0c", 7), true, std::string("T=a\n\tb\0c\n", 9), ExportLoss::kNone},
      {"T=\xff\n\xff", false, "T=#\n\t#\n", ExportLoss::kInvalidUtf8},
      {"T=\xff", true, "T=\xff\n", ExportLoss::kNone},
      {"\tT=x", false, "\tT=x\n", ExportLoss::kLeadingTab},
      {"\tT=x", true, "\tT=x\n", ExportLoss::kLeadingTab},
  };
  for (const auto& c : kCases) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    std::string copy = c.entry;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = static_cast<FLAC__uint32>(copy.size());
    entry.entry = reinterpret_cast<FLAC__byte*>(copy.data());
    // The loss is worked out from the entry and its converted text, not from the stream, so it can
    // be checked before fclose.
    EXPECT_EQ(TagExportWriter(entry, c.raw, out), c.loss) << c.entry;
    fclose(out);
    EXPECT_EQ(std::string(buffer, size), c.expected) << c.entry;
    free(buffer);
  }
}

}  // namespace
