// What tells two CUESHEET blocks apart, in words, for an export that would
// not import back to the block it was written from.
#ifndef TAGSMITH_CUESHEET_CUESHEET_COMPARE_H_
#define TAGSMITH_CUESHEET_CUESHEET_COMPARE_H_

#include <FLAC/format.h>

#include <string>
#include <vector>

// One line of text for each field of `stored` that `again` holds otherwise
// ("index 01 of track 02 at sample 1000 reads back at sample 588"), in block
// order; empty when the two hold the same sheet. Text fields count up to
// their first zero byte. Tracks are compared only when both have as many.
std::vector<std::string> CuesheetDifferences(const FLAC__StreamMetadata_CueSheet& stored,
                                             const FLAC__StreamMetadata_CueSheet& again);

#endif  // TAGSMITH_CUESHEET_CUESHEET_COMPARE_H_
