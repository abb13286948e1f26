// The check of a file's metadata blocks, as libFLAC read them.
#ifndef TAGSMITH_CHECK_METADATA_CHECK_H_
#define TAGSMITH_CHECK_METADATA_CHECK_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <vector>

#include "check/check_report.h"

// A seek point that the audio check compares with the frames.
struct CheckedSeekPoint {
  unsigned index = 0;  // in the SEEKTABLE block
  FLAC__StreamMetadata_SeekPoint point = {};
};

// What the audio check needs to know of the metadata.
struct StreamFacts {
  FLAC__StreamMetadata_StreamInfo info = {};
  bool plausible = false;  // STREAMINFO passed its checks
  unsigned seektable_block = 0;
  // The points of the first SEEKTABLE block but for placeholders, in
  // increasing sample order (the ones out of order are reported and left out).
  std::vector<CheckedSeekPoint> seek_points;
};

// Checks every block of the chain (STREAMINFO first in it) and adds what it
// finds to report: block lengths against their contents, the comment counts
// the file stores (stored_counts, one per VORBIS_COMMENT block that holds
// any, in chain order; empty when unknown) against the entries, STREAMINFO's
// values, the seek table's order and range, the comment entries, the cue
// sheet and the pictures. Fills *facts.
void CheckMetadata(FLAC__Metadata_Chain* chain, const std::vector<uint32_t>& stored_counts,
                   CheckReport* report, StreamFacts* facts);

#endif  // TAGSMITH_CHECK_METADATA_CHECK_H_
