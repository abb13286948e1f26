// The import-cuesheet-from and export-cuesheet-to operations.
#ifndef TAGSMITH_CUESHEET_CUESHEET_OPS_H_
#define TAGSMITH_CUESHEET_CUESHEET_OPS_H_

#include "editing/edit_context.h"

// import-cuesheet-from: parses the cue sheet named by op.text ("-" is standard
// input) in CD mode when the stream can be an audio CD image, checks it,
// appends it as the last block of the chain, sets needs-write, and appends one
// "sample;" item per index point to ctx.cued_seekpoints (none when it is
// null, as with --no-cued-seekpoints). export-cuesheet-to: writes the chain's last
// CUESHEET block as a cue sheet to op.text ("-" is standard output).
// Returns false when the operation failed, after reporting why on stderr; the
// chain is then as it was (only a failed insertion of the block leaves
// needs-write and the seek point items set, and the failure keeps the file
// from being written).
bool CuesheetOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_CUESHEET_CUESHEET_OPS_H_
