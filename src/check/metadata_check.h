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

// What the walk over the file's own bytes found of its metadata blocks.
struct RawBlocks {
  // Per block, in stream order: its length was found wrong for its contents
  // (and said so), so the chain's parse of it is not held against it again.
  std::vector<bool> reported;
  // Every block header is sound and the last one is flagged: the frames
  // follow, and can be decoded.
  bool complete = false;
};

// Walks the metadata blocks of the native FLAC stream whose "fLaC" marker is
// at byte start of the file open on fd (size bytes), by their headers, and
// adds a finding, named by block number and type, for a block type that is
// invalid (127), a length that runs past the end of the file, a last block
// that is not flagged as the last (the frames follow it), and a length that
// does not fit the block's contents by the format (STREAMINFO, SEEKTABLE,
// VORBIS_COMMENT, PICTURE, CUESHEET, APPLICATION). A NUL byte inside a
// picture's MIME type or description is a warning: readers see the text up
// to it only. libFLAC reports some of these with a status that names no
// block, or not at all.
RawBlocks CheckRawBlocks(int fd, uint64_t start, uint64_t size, CheckReport* report);

// Checks every block of the chain and adds what it finds to report: the
// order of the blocks (STREAMINFO first and once, an error; a second
// VORBIS_COMMENT block, a second picture of type 1 or of type 2, warnings),
// block lengths against their contents (but for those raw says were
// reported), the comment counts
// the file stores (stored_counts, one per VORBIS_COMMENT block that holds
// any, in chain order; empty when unknown) against the entries, STREAMINFO's
// values, the seek table's order and range, the comment entries (strict
// UTF-8: no code point above U+10FFFF, no surrogate, no overlong form), the
// cue sheet (the CD-DA rules of one marked as a CD's are a warning) and the
// pictures. Fills *facts from the first STREAMINFO block.
void CheckMetadata(FLAC__Metadata_Chain* chain, const std::vector<uint32_t>& stored_counts,
                   const RawBlocks& raw, CheckReport* report, StreamFacts* facts);

#endif  // TAGSMITH_CHECK_METADATA_CHECK_H_
