// The picture specification and the PNG, JPEG and GIF probes.
//
// Input: the start of a specification, a NUL byte, then the bytes of the
// picture file. The specification handed to the parser is that start followed
// by the path of a temporary file holding the bytes, so that a specification
// of the full form names the file in its last part. The bytes are also probed
// directly as each of the three image types.
#include <FLAC/metadata.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/flac_ptr.h"
#include "fuzz_support.h"
#include "picture/image_probe.h"
#include "picture/picture_spec.h"

namespace {

const std::string& TempFile() {
  static const std::string path = MakeTempPath("picture");
  return path;
}

void ProbeAs(const char* mime, const uint8_t* data, size_t size) {
  BlockPtr picture(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
  Require(picture != nullptr);
  Require(FLAC__metadata_object_picture_set_data(picture.get(), const_cast<uint8_t*>(data),
                                                 static_cast<FLAC__uint32>(size), true));
  if (mime == nullptr) {
    if (!GuessPictureMime(picture.get())) return;
  } else {
    Require(
        FLAC__metadata_object_picture_set_mime_type(picture.get(), const_cast<char*>(mime), true));
  }
  ProbePictureInfo(picture.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
  const uint8_t* file = nul != nullptr ? nul + 1 : end;
  const std::string start(reinterpret_cast<const char*>(data), (nul != nullptr ? nul : end) - data);
  const size_t file_size = end - file;

  for (const char* mime : {"image/png", "image/jpeg", "image/gif", (const char*)nullptr}) {
    ProbeAs(mime, file, file_size);
  }

  const std::string& path = TempFile();
  WriteBytes(path, file, file_size);

  const std::string spec = start + path;
  std::string message;
  BlockPtr block = ParsePictureSpec(spec, &message);
  if (block) {
    Require(block->type == FLAC__METADATA_TYPE_PICTURE);
    Require(block->length < (1u << FLAC__STREAM_METADATA_LENGTH_LEN));
    const char* violation = nullptr;
    FLAC__format_picture_is_legal(&block->data.picture, &violation);
  } else {
    Require(!message.empty());
  }
  return 0;
}
