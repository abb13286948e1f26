// The check of a file's audio: every frame decoded with its checksums, and
// what the frames hold held against the metadata.
#ifndef TAGSMITH_CHECK_AUDIO_CHECK_H_
#define TAGSMITH_CHECK_AUDIO_CHECK_H_

#include <cstdint>

#include "check/check_report.h"
#include "check/metadata_check.h"

// Where the audio of a native FLAC file ends, for CheckTrailingBytes.
struct AudioExtent {
  uint64_t end = 0;       // the byte after the last whole frame decoded
  bool complete = false;  // every sample STREAMINFO announces was decoded
};

// Decodes the stream of the file open on fd (Ogg FLAC when ogg is set)
// through a descriptor of its own, from the start of the file, with MD5
// checking on, and adds to report: frames that do not decode (lost sync, a
// bad header, a checksum that does not match, with the sample and, for
// native FLAC, the byte where they are), frames missing or repeated, frames
// whose format or size is outside what STREAMINFO says, seek points that do
// not lead to the first sample of a frame, a number of samples other than
// STREAMINFO's total, and an MD5 of the decoded audio that is not the one
// stored (an MD5 of zeros is a warning: nothing to compare with). Bytes
// after the last frame are left to CheckTrailingBytes; *extent says where
// the frames end (native FLAC only).
void CheckAudio(int fd, bool ogg, const StreamFacts& facts, CheckReport* report,
                AudioExtent* extent);

// Names the bytes of the native FLAC file open on fd from extent.end to size:
// an ID3v1 tag at the very end, an APE tag before it or at the end (both
// warnings), and other bytes (a warning after a complete stream, an error
// after one that is cut short).
void CheckTrailingBytes(int fd, const AudioExtent& extent, uint64_t size, CheckReport* report);

#endif  // TAGSMITH_CHECK_AUDIO_CHECK_H_
