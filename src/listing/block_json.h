// The JSON form of the listing: one object per metadata block, with the
// fields of the text listing under names, binary data as base64.
#ifndef TAGSMITH_LISTING_BLOCK_JSON_H_
#define TAGSMITH_LISTING_BLOCK_JSON_H_

#include <FLAC/format.h>

#include <cstdint>

#include "common/json_report.h"

// The block as an object: "number", "type", "type_name", "is_last",
// "length", then the fields of its type (docs/tagsmith-json.schema.json).
// Text is stored bytes, never converted to the local character set.
Json BlockJson(const FLAC__StreamMetadata& block, uint32_t block_number);

#endif  // TAGSMITH_LISTING_BLOCK_JSON_H_
