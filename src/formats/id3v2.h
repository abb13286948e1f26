// An ID3v2 tag in front of a native FLAC stream. Other taggers write one
// there, and many players refuse such a file; libFLAC's chain reader steps
// over it and its writer keeps it, so removing it takes a writer of its own.
#ifndef TAGSMITH_FORMATS_ID3V2_H_
#define TAGSMITH_FORMATS_ID3V2_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <string>

#include "files/file_reader.h"
#include "files/file_rewrite.h"

// The length of the ID3v2 tags that the file reader reads begins with: each
// its 10-byte header, whose last 4 bytes hold the length of the rest in 7
// bits each, that rest, and the 10-byte footer a version 4 tag may have; one
// tag or several one after the other, directly followed by the "fLaC"
// marker. 0 when the file begins otherwise, or the marker does not follow.
// Read through the reader, which usually holds the first bytes still from
// the chain's read.
uint32_t Id3v2TagLength(FileReader& reader);

// libFLAC's chain reader steps over one tag, by its header's length alone:
// a tag with a footer, or several tags, make it fail. When the file holds
// such tags, *header is a 10-byte tag header that spans them all (no footer,
// the length of the rest being Id3v2TagLength less 10), to be shown to
// libFLAC in place of the file's first 10 bytes (PatchedFileReader), and the
// result is true. The offsets of the chain read so stay the file's own.
bool Id3v2SpanningHeader(FileReader& reader, std::string* header);

// The writer of a whole-file rewrite (RewriteFile) that leaves out the
// tag_length bytes of ID3v2 tag in front of the old file, of which chain was
// read: the new file begins with "fLaC", then the chain's blocks, then the
// old file's audio frames. It fails with an internal error when libFLAC's
// writer puts anything else where the tag was.
NewFileWriter Id3v2DroppingWriter(FLAC__Metadata_Chain* chain, bool use_padding,
                                  uint32_t tag_length);

// "<name>: WARNING: ..." on stderr, naming the tag and how to remove it.
void WarnOfId3v2Tag(const char* name, uint32_t tag_length);

#endif  // TAGSMITH_FORMATS_ID3V2_H_
