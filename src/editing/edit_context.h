// What every operation gets for one file: the file and its chain, and of the
// rest of the run only what some operation reads.
#ifndef TAGSMITH_EDITING_EDIT_CONTEXT_H_
#define TAGSMITH_EDITING_EDIT_CONTEXT_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <span>
#include <string>

#include "common/command_options.h"
#include "common/file_results.h"
#include "common/seekpoint_spec.h"

struct ShorthandContext {
  const char* filename = "";  // as the user gave it, for messages
  // Where the operations say what they show: text on standard output or,
  // with --json, fields of the file's report.
  FileResults results;
  FLAC__Metadata_Chain* chain = nullptr;  // the file's chain, already read
  bool* needs_write = nullptr;  // operations set it when they change the chain, never clear it
  bool utf8_convert = true;
  // The text of the add-seekpoint operation that runs after the others, where
  // a cue sheet import adds a point per index point; null when not linked
  // (--no-cued-seekpoints).
  SeekpointSpec* cued_seekpoints = nullptr;
  // The block selection, for the picture export linked to a --block-number.
  const BlockSelection* selection = nullptr;
  // Every FLAC file of the run: a tag export must overwrite none of them.
  std::span<const std::string> file_names;
  // The ID3v2 tag in front of the stream, 0 bytes for none; an operation
  // that removes it sets *remove_id3v2 (and needs-write).
  uint32_t id3v2_length = 0;
  bool* remove_id3v2 = nullptr;
};

// What a major operation (RunBlockOperation) gets for one file.
struct MajorContext {
  const char* filename = "";              // as the user gave it, for messages
  FileResults results;                    // where the listing goes
  FLAC__Metadata_Chain* chain = nullptr;  // the file's chain, already read
  const BlockSelection* selection = nullptr;
  bool use_padding = true;  // removed blocks leave PADDING of their length
  bool utf8_convert = true;
  bool application_data_format_is_hexdump = false;
  bool summarize_data = false;  // APPLICATION and PICTURE data as one line each
};

#endif  // TAGSMITH_EDITING_EDIT_CONTEXT_H_
