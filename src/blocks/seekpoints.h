// The add-seekpoint operation: seek points for the file's SEEKTABLE, placed by
// decoding the audio once.
#ifndef TAGSMITH_BLOCKS_SEEKPOINTS_H_
#define TAGSMITH_BLOCKS_SEEKPOINTS_H_

#include "editing/edit_context.h"

// Adds the points of op.seekpoint_spec to the chain's first SEEKTABLE, which is
// created as block 1 when the chain has none. The items, each ended by ";"
// (a last one without it is read up to the end of the text):
//   "#"   a point at sample # (one at or beyond the stream's end is ignored)
//   "X"   a placeholder point
//   "#x"  # points spaced evenly over the stream, the first at sample 0
//   "#s"  a point every # seconds (never closer than half a second) from 0
// An empty text adds no points but still creates the table and decodes.
// Every point, old ones included, then moves to the first sample of the frame
// that holds it; several points inside one frame leave one point and turn the
// others into placeholders, and points beyond the last decoded frame keep
// their target with offset 0. Sets *ctx.needs_write on success.
//
// Returns false after reporting on stderr when total_samples is unknown (0),
// when the points would not fit in a block (found before the table grows
// much past that size and before decoding), when libFLAC refuses the table
// or when the file cannot be decoded cleanly;
// the chain may then hold a changed table, which the caller must not write.
bool AddSeekpoints(const ShorthandContext& ctx, const Operation& op);

// Seek points have no place in Ogg FLAC: a SEEKTABLE's byte offsets address
// the frames of a native stream, not Ogg pages, and Ogg FLAC is sought by
// granule position. Returns true when the run adds no seek points or names
// no Ogg FLAC file; otherwise reports, for every Ogg FLAC file of the run,
// that its --add-seekpoint or the cued seek points of its cue sheet import
// are refused and why, and returns false. Called before any file is read,
// so that a refused run changes no file.
bool SeekpointsApplyToEveryFile(const CommandOptions& options);

// The same for one file of the run: true when the run adds no seek points or
// the file is not Ogg FLAC, else false after reporting the refusal.
bool SeekpointsApplyTo(const CommandOptions& options, const std::string& name);

#endif  // TAGSMITH_BLOCKS_SEEKPOINTS_H_
