#include "tags/tag_entry_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Write(const char* prefix, const std::string& bytes, bool raw, bool null = false) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  std::string copy = bytes;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = static_cast<FLAC__uint32>(copy.size());
  entry.entry = null ? nullptr : reinterpret_cast<FLAC__byte*>(copy.data());
  TagEntryWriter(prefix, entry, raw, out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// The test process runs in the "C" locale.
TEST(TagEntryWriterTest, WritesOneLine) {
  EXPECT_EQ(Write(nullptr, "TITLE=x", false), "TITLE=x\n");
  EXPECT_EQ(Write("a.flac", "TITLE=x", false), "a.flac:TITLE=x\n");
  EXPECT_EQ(Write("a.flac", "", false, /*null=*/true), "\n");
  EXPECT_EQ(Write(nullptr, "T=caf\xc3\xa9\xff", false), "T=caf?#\n");
  // Raw, the stored bytes go out exactly, past a NUL too.
  EXPECT_EQ(Write(nullptr, std::string("T=\xff\0z", 5), true), std::string("T=\xff\0z\n", 6));
}

}  // namespace
