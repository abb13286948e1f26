/*
 * Decides for one block at a time whether an operation acts on it. The arguments are folded into
 * three flags, which are combined only after the loop, so their order has no effect. No state is
 * kept between calls, so the caller must count the positions.
 */
#include "listing/block_selection.h"

#include <algorithm>
#include <cstring>

namespace {

bool EntryMatches(const BlockTypeEntry& entry, const FLAC__StreamMetadata& block) {
  // The range test makes a type above PICTURE fail even against an entry holding the same value.
  if (block.type > FLAC__METADATA_TYPE_PICTURE || entry.type != block.type) return false;
  if (block.type != FLAC__METADATA_TYPE_APPLICATION || !entry.has_id) return true;
  return memcmp(entry.application_id, block.data.application.id,
                FLAC__STREAM_METADATA_APPLICATION_ID_LEN / 8) == 0;
}

}  // namespace

bool PassesSelection(const BlockSelection& selection, const FLAC__StreamMetadata& block,
                     uint32_t block_number) {
  bool number_list_seen = false;
  bool number_matched = false;
  bool type_matched = false;
  for (const MajorArgument& argument : selection.arguments) {
    switch (argument.kind) {
      case MajorArgumentKind::kBlockType:
      case MajorArgumentKind::kExceptBlockType:
        for (const BlockTypeEntry& entry : argument.block_types) {
          if (EntryMatches(entry, block)) type_matched = true;
        }
        break;
      case MajorArgumentKind::kBlockNumber: {
        number_list_seen = true;
        const BlockNumberList& numbers = argument.block_numbers;
        if (std::find(numbers.begin(), numbers.end(), block_number) != numbers.end()) {
          number_matched = true;
        }
        break;
      }
      case MajorArgumentKind::kDataFormat:
      case MajorArgumentKind::kFromFile:
        break;
    }
  }
  // An empty list still sets number_list_seen, so it selects nothing, while giving no list lets
  // every number through.
  const bool number_ok = !number_list_seen || number_matched;
  if (selection.has_block_type) return number_ok && type_matched;
  if (selection.has_except_block_type) return number_ok && !type_matched;
  return number_ok;
}
