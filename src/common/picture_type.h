// The picture type of a PICTURE block as the number stored in the block.
// Files and specifications may hold numbers the enumeration has no name for,
// so the field is read and written as the 32-bit number it is.
#ifndef TAGSMITH_COMMON_PICTURE_TYPE_H_
#define TAGSMITH_COMMON_PICTURE_TYPE_H_

#include <FLAC/format.h>

#include <cstdint>
#include <cstring>

inline uint32_t PictureTypeNumber(const FLAC__StreamMetadata_Picture& picture) {
  static_assert(sizeof picture.type == sizeof(uint32_t));
  uint32_t number;
  memcpy(&number, &picture.type, sizeof number);
  return number;
}

inline void SetPictureTypeNumber(FLAC__StreamMetadata_Picture* picture, uint32_t number) {
  static_assert(sizeof picture->type == sizeof(uint32_t));
  memcpy(&picture->type, &number, sizeof number);
}

// libFLAC's name of the picture type, "UNDEFINED" for a number past the
// enumeration's last value (the table of names ends there).
inline const char* PictureTypeName(const FLAC__StreamMetadata_Picture& picture) {
  const uint32_t type = PictureTypeNumber(picture);
  return type < FLAC__STREAM_METADATA_PICTURE_TYPE_UNDEFINED
             ? FLAC__StreamMetadata_Picture_TypeString[type]
             : "UNDEFINED";
}

#endif  // TAGSMITH_COMMON_PICTURE_TYPE_H_
