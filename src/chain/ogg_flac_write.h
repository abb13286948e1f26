// Writes a metadata chain read from an Ogg FLAC file back into that file.
// libFLAC reads such chains but cannot write them.
#ifndef TAGSMITH_CHAIN_OGG_FLAC_WRITE_H_
#define TAGSMITH_CHAIN_OGG_FLAC_WRITE_H_

#include <FLAC/metadata.h>

#include <string>

#include "chain/file_times.h"

// The bytes of a block as a FLAC stream holds them: the 4-byte header (last
// flag, type, 24-bit length) and the contents. Returns false, with *out
// unchanged, when the contents are longer than the header's length field can
// say.
bool SerializeBlock(const FLAC__StreamMetadata& block, bool is_last, std::string* out);

// Rewrites the named Ogg FLAC file (symbolic links resolved) so that its
// header packets hold the chain's blocks, the VORBIS_COMMENT block first after
// STREAMINFO as the Ogg mapping asks and the rest in chain order, and copies
// every audio page unchanged but for its sequence number and checksum,
// through RewriteFile (which keeps what the file has besides its bytes, and
// both times when kept_times is given). A file with more
// than one logical stream, with audio on the page of its last header packet
// or with a damaged page is refused as NOT_A_FLAC_FILE. Returns false on
// failure with *failure set and the file left as it was.
bool WriteOggFlacChain(FLAC__Metadata_Chain* chain, const char* name, const FileTimes* kept_times,
                       FLAC__Metadata_ChainStatus* failure);

#endif  // TAGSMITH_CHAIN_OGG_FLAC_WRITE_H_
