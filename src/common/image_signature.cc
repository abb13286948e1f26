/*
 * Compares the leading bytes with fixed signatures and looks no further into the data. Each
 * comparison checks the length first, so short or empty data gives null.
 */
#include "common/image_signature.h"

#include <cstring>

namespace {

bool StartsWith(const uint8_t* data, size_t size, const void* prefix, size_t length) {
  return size >= length && memcmp(data, prefix, length) == 0;
}

}  // namespace

const char* ImageMimeFromSignature(const uint8_t* data, size_t size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (StartsWith(data, size, kPngSignature, sizeof kPngSignature)) return "image/png";
  if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) {
    return "image/gif";
  }
  // Two bytes are enough: FF D8 alone counts as JPEG.
  if (StartsWith(data, size, "\xFF\xD8", 2)) return "image/jpeg";
  return nullptr;
}
