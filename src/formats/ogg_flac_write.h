// Writes a metadata chain read from an Ogg FLAC file back into that file.
// libFLAC reads such chains but cannot write them.
#ifndef TAGSMITH_FORMATS_OGG_FLAC_WRITE_H_
#define TAGSMITH_FORMATS_OGG_FLAC_WRITE_H_

#include <FLAC/metadata.h>

#include <string>

#include "files/file_times.h"
#include "files/open_file.h"

// The bytes of a block as a FLAC stream holds them: the 4-byte header (last
// flag, type, 24-bit length) and the contents. Returns false, with *out
// unchanged, when the contents are longer than the header's length field can
// say.
bool SerializeBlock(const FLAC__StreamMetadata& block, bool is_last, std::string* out);

// Rewrites the Ogg FLAC file an edit session holds open so that its
// header packets hold the chain's blocks in chain order, with a VORBIS_COMMENT
// block right after STREAMINFO as the Ogg mapping asks: the chain's first one
// is moved there unless the block after STREAMINFO already is one, and an
// empty one (libFLAC's vendor string only) is written when the chain has
// none. Every audio page is copied unchanged but for its sequence number and
// checksum. The old headers end with the first block flagged as the last,
// or, where none is, with the last packet that the old first packet
// announces when audio follows it. The new file is written through
// RewriteFile (which keeps what the file has besides its bytes, and both
// times when kept_times is given). A file with more than one logical stream,
// with audio on the page of its last header packet, with a metadata block
// after the one that ends the headers, with a damaged or missing
// page or whose headers cannot be parsed is refused as NOT_A_FLAC_FILE, with
// *explanation (when not null) set to a text that says why, for
// ChainStatusExplained; it is null for every other failure. Returns false on
// failure with *failure set and the file left as it was. new_fd as for
// RewriteFile.
bool WriteOggFlacChain(FLAC__Metadata_Chain* chain, const OpenFile& file,
                       const FileTimes* kept_times, FLAC__Metadata_ChainStatus* failure,
                       const char** explanation = nullptr, int* new_fd = nullptr);

// Reads the named Ogg FLAC file through to its end and checks it as
// WriteOggFlacChain does, without writing anything. Returns false with
// *failure and *explanation set as WriteOggFlacChain sets them.
bool CheckOggFlacFile(const char* name, FLAC__Metadata_ChainStatus* failure,
                      const char** explanation = nullptr);

// CheckOggFlacFile for a file held open on fd (an edit session's), read from
// its start through a descriptor of its own that shares the open file.
bool CheckOggFlacFileAt(int fd, FLAC__Metadata_ChainStatus* failure,
                        const char** explanation = nullptr);

#endif  // TAGSMITH_FORMATS_OGG_FLAC_WRITE_H_
