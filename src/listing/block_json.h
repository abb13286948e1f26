// The JSON form of the listing: one object per metadata block, with the
// fields of the text listing under names, binary data as base64.
#ifndef TAGSMITH_LISTING_BLOCK_JSON_H_
#define TAGSMITH_LISTING_BLOCK_JSON_H_

#include <FLAC/format.h>

#include <cstdint>

#include "common/json_report.h"

// The block as an object: "number", "type", "type_name", "is_last",
// "length", then the fields of its type (docs/tagsmith-json.schema.json).
// Text is stored bytes, never converted to the local character set. With
// summarize_data the data of an APPLICATION or PICTURE block is its
// "data_summary" in place of "data": {"bytes": N} and, for a picture, "kind"
// as the text listing's summary line gives it.
Json BlockJson(const FLAC__StreamMetadata& block, uint32_t block_number,
               bool summarize_data = false);

#endif  // TAGSMITH_LISTING_BLOCK_JSON_H_
