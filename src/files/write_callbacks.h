// libFLAC's I/O callbacks for the writes of a chain: over C stdio streams
// (the whole-file rewrite), and into memory (an in-place write, gathered).
#ifndef TAGSMITH_FILES_WRITE_CALLBACKS_H_
#define TAGSMITH_FILES_WRITE_CALLBACKS_H_

#include <FLAC/callback.h>
#include <FLAC/metadata.h>
#include <sys/types.h>

#include <string>

// The handle is the FILE*.
extern const FLAC__IOCallbacks kStdioCallbacks;

// The metadata region an in-place write produces, gathered in memory so that
// it reaches the file in one positioned write: libFLAC seeks to the first
// block once and then writes every block in order.
struct Region {
  off_t start = 0;  // the file offset of bytes[0]
  off_t position = 0;
  std::string bytes;
  bool scattered = false;  // a write that did not follow the one before
};

// Writes, seeks and tells of a Region, the handle; a write that does not
// follow the one before fails and marks it scattered.
extern const FLAC__IOCallbacks kRegionCallbacks;

// libFLAC's in-place write of the chain, into *region, for a chain that needs
// no temporary file (FLAC__metadata_chain_check_if_tempfile_needed). Returns
// OK, the chain's status when libFLAC fails, or INTERNAL_ERROR when its
// writes did not follow one another.
FLAC__Metadata_ChainStatus WriteToRegion(FLAC__Metadata_Chain* chain, bool use_padding,
                                         Region* region);

#endif  // TAGSMITH_FILES_WRITE_CALLBACKS_H_
