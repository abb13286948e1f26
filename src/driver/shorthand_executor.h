// Hands each shorthand operation to the routine that implements its kind.
#ifndef TAGSMITH_DRIVER_SHORTHAND_EXECUTOR_H_
#define TAGSMITH_DRIVER_SHORTHAND_EXECUTOR_H_

#include <FLAC/metadata.h>

#include "cli/command_options.h"

// What every shorthand operation gets for one file.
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

// Runs one shorthand operation on the chain. Returns false when it failed; the
// failure has been reported on standard error (an unknown kind fails silently).
bool ShorthandExecutor(const ShorthandContext& ctx, Operation& op);

#endif  // TAGSMITH_DRIVER_SHORTHAND_EXECUTOR_H_
