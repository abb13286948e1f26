// Ogg FLAC streams whose comment block holds more entries than libFLAC's Ogg
// reader takes (it refuses a VORBIS_COMMENT block of more than 100,000
// comments, which native FLAC files and other readers of Ogg FLAC take).
// Such a chain is read with the entries of the comment blocks parsed here:
// libFLAC is shown the stream's header packets with the entries left out,
// and they are put back into the blocks it read.
#ifndef TAGSMITH_FORMATS_OGG_COMMENT_READ_H_
#define TAGSMITH_FORMATS_OGG_COMMENT_READ_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/file_reader.h"

// The most comments libFLAC's Ogg reader takes in one VORBIS_COMMENT block.
constexpr uint32_t kLibFlacOggCommentLimit = 100000;

// The packets as one Ogg stream of the serial number in memory, each packet
// ending its page, the first beginning the stream and the last ending it.
// Out of memory ends the program (FatalError).
std::string OggStream(int serial, const std::vector<std::string>& packets);

// Reads the chain of the Ogg FLAC stream in file when one of its
// VORBIS_COMMENT packets stores more comments than kLibFlacOggCommentLimit.
// False, with nothing read, for every other stream, and for one whose header
// packets cannot be parsed (a comment packet whose entries do not fill it
// exactly, say): the caller's own read reports those.
bool ReadOggChainWithManyComments(FLAC__Metadata_Chain* chain, FileReader& file);

#endif  // TAGSMITH_FORMATS_OGG_COMMENT_READ_H_
