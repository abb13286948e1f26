// Decoding one file completely through libFLAC into a loudness analysis.
#ifndef TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_
#define TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_

#include <FLAC/format.h>

#include "files/file_system.h"
#include "replaygain/loudness.h"

// One file to decode, held open by its owner (an edit session, so that the
// audio read is that of the file it locked) or opened for the decode alone.
class TrackFile {
 public:
  virtual ~TrackFile() = default;
  virtual const char* name() const = 0;  // for messages
  // Makes the file readable for one decode: null on success, else the
  // reason; *open_error (0 before the call) is the system's error number
  // when it could not be opened.
  virtual const char* BeginDecode(int* open_error) = 0;
  // The decode is over: a descriptor opened for it alone is closed.
  virtual void EndDecode() = 0;
  // While decoding: where the bytes are read from, and whether they are Ogg
  // FLAC.
  virtual FileSystem& fs() const = 0;
  virtual int fd() const = 0;
  virtual bool ogg() const = 0;
};

// Where the decoded audio of one file goes.
class DecodeSink {
 public:
  virtual ~DecodeSink() = default;
  // The stream's format, from its STREAMINFO block, before any frame; false
  // when it cannot be analysed, which fails the decoding.
  virtual bool Begin(const FLAC__StreamMetadata_StreamInfo& info) = 0;
  // One frame in stream order, in the format Begin() accepted: blocksize
  // samples per channel. False stops the decoding as failed.
  virtual bool Frame(const FLAC__int32* const buffer[], unsigned blocksize) = 0;
};

// Decodes the file (MD5 checking off; Ogg FLAC when it says so), through
// its descriptor, into sink. A decoder error, a missing STREAMINFO block or a frame
// whose format differs from it fails the decoding. Returns null on success,
// otherwise the reason ("memory allocation error", "initializing decoder" or
// "decoding file", or BeginDecode()'s); prints nothing. *open_error is the
// system's error number when the file could not be opened (sink is untouched
// then), otherwise 0.
const char* DecodeTrack(TrackFile& file, DecodeSink* sink, int* open_error);

// Decodes the file and feeds every sample to analysis, scaled to
// 16-bit level, in chunks of at most kGainChunkSamples, with each block's
// peak; then finishes the track into *gain and *peak. With pipelined, a
// second thread analyses while this one decodes (a few frames ahead at
// most); the analysis sees exactly the same samples in the same order.
// Returns null on success, otherwise the reason as DecodeTrack() does, with
// *open_error as it sets it; analysis is then in the middle of a track and
// must be started again before reuse (unless the file could not be opened).
const char* AnalyzeTrack(TrackFile& file, GainAnalysisState* analysis, bool pipelined, float* gain,
                         float* peak, int* open_error);

#endif  // TAGSMITH_REPLAYGAIN_TRACK_DECODER_H_
