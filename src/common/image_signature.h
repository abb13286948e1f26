// The kind of image data by its first bytes, which both the picture import
// (to guess a MIME type) and the listing (to summarise a picture) look at.
#ifndef TAGSMITH_COMMON_IMAGE_SIGNATURE_H_
#define TAGSMITH_COMMON_IMAGE_SIGNATURE_H_

#include <cstddef>
#include <cstdint>

// "image/png", "image/gif" or "image/jpeg" when the data begins with that
// format's signature, else null.
const char* ImageMimeFromSignature(const uint8_t* data, size_t size);

#endif  // TAGSMITH_COMMON_IMAGE_SIGNATURE_H_
