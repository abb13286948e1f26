// What every shorthand operation gets for one file.
#ifndef TAGSMITH_CHAIN_EDIT_CONTEXT_H_
#define TAGSMITH_CHAIN_EDIT_CONTEXT_H_

#include <FLAC/metadata.h>

#include "common/command_options.h"

struct ShorthandContext {
  const char* filename = "";  // as the user gave it: messages and the "%s:" prefix
  bool prefix_with_filename = false;
  FLAC__Metadata_Chain* chain = nullptr;  // the file's chain, already read
  bool* needs_write = nullptr;  // operations set it when they change the chain, never clear it
  bool utf8_convert = true;
  // The whole record, for the links between operations (seekpoint_link,
  // block_number_link). The cue sheet import appends to a linked SeekpointSpec.
  CommandOptions* options = nullptr;
};

#endif  // TAGSMITH_CHAIN_EDIT_CONTEXT_H_
