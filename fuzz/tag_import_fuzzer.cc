// The tag import reader: NAME=VALUE lines from a file (a TAB-led line
// continuing the entry before it), each converted to UTF-8 and appended to a
// VORBIS_COMMENT block; and the export of what was imported, which must import
// back to the same entries whenever it reports nothing lost.
//
// Input: a flags byte (bit 0: --no-utf8-convert; bit 1: a UTF-8 locale in
// place of "C"), then the import file's bytes.
#include <FLAC/metadata.h>
#include <stdlib.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "common/tag_entry_writer.h"
#include "fuzz_support.h"
#include "tags/tag_import.h"

namespace {

const std::string& TempFile() {
  static const std::string path = MakeTempPath("tags.txt");
  return path;
}

std::vector<std::string> Entries(const FLAC__StreamMetadata& block) {
  std::vector<std::string> entries;
  const FLAC__StreamMetadata_VorbisComment& comments = block.data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    entries.emplace_back(reinterpret_cast<const char*>(comments.comments[i].entry),
                         comments.comments[i].length);
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool raw = data[0] & 1;
  Require(setlocale(LC_ALL, (data[0] & 2) ? "C.UTF-8" : "C") != nullptr);
  const std::string& path = TempFile();
  WriteBytes(path, data + 1, size - 1);

  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  Require(block != nullptr);
  bool needs_write = false;
  ImportTags("fuzz.flac", block.get(), path.c_str(), &needs_write, raw);

  // Every entry that went in is legal, and the block's length is the one
  // libFLAC computes for its entries.
  const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  Require(needs_write == (comments.num_comments > 0));
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    Require(FLAC__format_vorbiscomment_entry_is_legal(comments.comments[i].entry,
                                                      comments.comments[i].length));
    Require(comments.comments[i].entry[comments.comments[i].length] == '\0');
  }
  const unsigned length = block->length;
  Require(FLAC__metadata_object_vorbiscomment_set_vendor_string(block.get(), comments.vendor_string,
                                                                true));
  Require(block->length == length);

  // Export what went in, then import the export into an empty block.
  FILE* f = fopen(path.c_str(), "wb");
  Require(f != nullptr);
  bool exact = true;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    exact = ExportTagEntry(comments.comments[i], raw, f) == ExportLoss::kNone && exact;
  }
  Require(fclose(f) == 0);
  if (!exact) return 0;
  BlockPtr again(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  Require(again != nullptr);
  bool again_needs_write = false;
  Require(ImportTags("fuzz.flac", again.get(), path.c_str(), &again_needs_write, raw));
  Require(Entries(*again) == Entries(*block));
  return 0;
}
