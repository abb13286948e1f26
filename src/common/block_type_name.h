// The name of a metadata block's type, as libFLAC spells it. The chain keeps
// blocks of types libFLAC has no name for (7 to 126) as they are, and its
// table of names ends at the last type it knows.
#ifndef TAGSMITH_COMMON_BLOCK_TYPE_NAME_H_
#define TAGSMITH_COMMON_BLOCK_TYPE_NAME_H_

#include <FLAC/format.h>

// "UNKNOWN" for a type libFLAC has no name for.
inline const char* BlockTypeName(FLAC__MetadataType type) {
  return type <= FLAC__METADATA_TYPE_PICTURE ? FLAC__MetadataTypeString[type] : "UNKNOWN";
}

#endif  // TAGSMITH_COMMON_BLOCK_TYPE_NAME_H_
