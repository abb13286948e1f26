// The tag import reader: NAME=VALUE lines from a file, each converted to
// UTF-8 and appended to a VORBIS_COMMENT block.
//
// Input: a flags byte (bit 0: --no-utf8-convert; bit 1: a UTF-8 locale in
// place of "C"), then the import file's bytes.
#include <FLAC/metadata.h>
#include <stdlib.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/flac_ptr.h"
#include "fuzz_support.h"
#include "tags/tag_import.h"

namespace {

const std::string& TempFile() {
  static const std::string path = MakeTempPath("tags.txt");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool raw = data[0] & 1;
  Require(setlocale(LC_ALL, (data[0] & 2) ? "C.UTF-8" : "C") != nullptr);
  const std::string& path = TempFile();
  FILE* f = fopen(path.c_str(), "wb");
  Require(f != nullptr);
  Require(fwrite(data + 1, 1, size - 1, f) == size - 1);
  Require(fclose(f) == 0);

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
  return 0;
}
