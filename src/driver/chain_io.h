// The one place where chains are read from and written to disk.
#ifndef TAGSMITH_DRIVER_CHAIN_IO_H_
#define TAGSMITH_DRIVER_CHAIN_IO_H_

#include <FLAC/metadata.h>

#include <string>

// The path to hand libFLAC for a file the user named: symbolic links are
// resolved, so that a rewrite through a temporary file replaces the link's
// target and leaves the link a link. A name that cannot be resolved (a missing
// file) is returned unchanged, so libFLAC reports the failure as usual.
std::string ResolveLinks(const char* name);

// Reads the metadata chain of the named file (Ogg FLAC when ogg is set).
// Returns false on failure; the caller reports it with ChainErrorReport.
bool ReadChain(FLAC__Metadata_Chain* chain, const char* name, bool ogg = false);

// Writes the chain back to the file it was read from. The file keeps its
// permission mode (and its owner and group where the process may set them),
// also when libFLAC had to rewrite it through a temporary file; the
// modification time is kept only with preserve_modtime. Returns false on
// failure; the caller reports it with ChainErrorReport.
bool WriteChain(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                bool preserve_modtime);

#endif  // TAGSMITH_DRIVER_CHAIN_IO_H_
