/*
 * Walks two CUESHEET blocks side by side and collects a sentence for each difference.
 * CuesheetDifferences compares the fields of the sheet, then hands each pair of tracks to
 * CompareTracks; both append through Add to one vector, which keeps the lines in block order.
 * Where two counts differ, the items they count are not compared, as pairing them by position
 * could run past the shorter array.
 */
#include "cuesheet/cuesheet_compare.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A text field of a block, which a file need not terminate.
template <size_t N>
std::string Text(const char (&field)[N]) {
  // strnlen stops at N, so a field without a zero byte is still read within its bounds.
  return std::string(field, strnlen(field, N));
}

// The attribute has the compiler check each call's arguments against its format. Strings passed as
// Text(...).c_str() live until the call ends, and the line has been copied by then.
__attribute__((format(printf, 2, 3))) void Add(std::vector<std::string>* lines, const char* format,
                                               ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lines->emplace_back(line);
}

void CompareTracks(const FLAC__StreamMetadata_CueSheet_Track& stored,
                   const FLAC__StreamMetadata_CueSheet_Track& again,
                   std::vector<std::string>* lines) {
  // Each line names the track by its stored number, even when the other block numbers it
  // otherwise.
  const unsigned number = stored.number;
  if (again.number != stored.number) {
    Add(lines, "track %02u reads back as track %02u", number, again.number);
  }
  if (again.type != stored.type) {
    Add(lines, "track %02u reads back as a %s track", number, again.type == 0 ? "AUDIO" : "DATA");
  }
  if (again.pre_emphasis != stored.pre_emphasis) {
    Add(lines, "track %02u reads back %s pre-emphasis", number,
        again.pre_emphasis ? "with" : "without");
  }
  if (Text(again.isrc) != Text(stored.isrc)) {
    Add(lines, "the ISRC \"%s\" of track %02u reads back as \"%s\"", Text(stored.isrc).c_str(),
        number, Text(again.isrc).c_str());
  }
  if (again.offset != stored.offset) {
    Add(lines, "track %02u at sample %" PRIu64 " reads back at sample %" PRIu64, number,
        stored.offset, again.offset);
  }
  if (again.num_indices != stored.num_indices) {
    Add(lines, "the %u index points of track %02u read back as %u", stored.num_indices, number,
        again.num_indices);
    return;
  }
  for (unsigned j = 0; j < stored.num_indices; ++j) {
    const FLAC__StreamMetadata_CueSheet_Index& a = stored.indices[j];
    const FLAC__StreamMetadata_CueSheet_Index& b = again.indices[j];
    if (b.number != a.number) {
      Add(lines, "index %02u of track %02u reads back as index %02u", a.number, number, b.number);
    }
    // Index offsets count from the track's start, so absolute positions are compared: index offset
    // 588 in a track at 1000 equals offset 0 in a track at 1588, and only the track's move is
    // told.
    const uint64_t from = stored.offset + a.offset;
    const uint64_t to = again.offset + b.offset;
    if (to != from) {
      Add(lines, "index %02u of track %02u at sample %" PRIu64 " reads back at sample %" PRIu64,
          a.number, number, from, to);
    }
  }
}

}  // namespace

std::vector<std::string> CuesheetDifferences(const FLAC__StreamMetadata_CueSheet& stored,
                                             const FLAC__StreamMetadata_CueSheet& again) {
  std::vector<std::string> lines;
  if (Text(again.media_catalog_number) != Text(stored.media_catalog_number)) {
    Add(&lines, "the catalog \"%s\" reads back as \"%s\"",
        Text(stored.media_catalog_number).c_str(), Text(again.media_catalog_number).c_str());
  }
  if (again.lead_in != stored.lead_in) {
    Add(&lines, "the lead-in of %" PRIu64 " samples reads back as %" PRIu64, stored.lead_in,
        again.lead_in);
  }
  // Compared as truth values, since two different nonzero flags both mean a CD.
  if ((again.is_cd != 0) != (stored.is_cd != 0)) {
    Add(&lines, stored.is_cd ? "it is marked as a CD and reads back as not one"
                             : "it is not marked as a CD and reads back as one");
  }
  if (again.num_tracks != stored.num_tracks) {
    Add(&lines, "its %u tracks read back as %u", stored.num_tracks, again.num_tracks);
    return lines;
  }
  for (unsigned i = 0; i < stored.num_tracks; ++i) {
    CompareTracks(stored.tracks[i], again.tracks[i], &lines);
  }
  return lines;
}
