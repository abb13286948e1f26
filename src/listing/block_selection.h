// Which blocks a major operation acts on, from --block-number, --block-type
// and --except-block-type.
#ifndef TAGSMITH_LISTING_BLOCK_SELECTION_H_
#define TAGSMITH_LISTING_BLOCK_SELECTION_H_

#include <FLAC/format.h>

#include <cstdint>

#include "common/command_options.h"

// Returns true when the block, at position block_number in its chain (0 for
// the first block), is selected. Every --block-number list widens the set of
// numbers and every type list the set of types; a block must pass the number
// test (when any number list was given) and the type test (--block-type: a
// listed type; --except-block-type: no listed type). An APPLICATION entry with
// an ID matches only blocks with exactly those ID bytes. A block of a type
// libFLAC does not know never matches a type entry.
bool PassesSelection(const BlockSelection& selection, const FLAC__StreamMetadata& block,
                     uint32_t block_number);

#endif  // TAGSMITH_LISTING_BLOCK_SELECTION_H_
