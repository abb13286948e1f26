// Ogg FLAC streams whose last header block lacks its last-block flag, as some
// taggers write them: libFLAC's reader takes the audio after it for one more
// block and fails. Such a stream is read through a view of the file in which
// the flag is set.
#ifndef TAGSMITH_FORMATS_OGG_HEADER_PATCH_H_
#define TAGSMITH_FORMATS_OGG_HEADER_PATCH_H_

#include <FLAC/callback.h>
#include <sys/types.h>

#include <string>

#include "files/file_reader.h"

// One page of the file as the view shows it.
struct OggPagePatch {
  off_t offset = 0;  // where the page starts in the file
  std::string page;  // header and body, the checksum made good
};

// Finds the page that begins the last header packet of the Ogg FLAC stream
// in file, when that packet is the last one the first packet announces, no
// block before it is flagged as the last, it is not flagged either, and an
// audio frame follows it; *patch is then that page with the flag set. False
// for every other file, including those the walk cannot follow.
bool FindUnflaggedLastHeader(FileReader& file, OggPagePatch* patch);

// The file as FileReader reads it, with the patched page in place of its
// own: read, seek, tell and end-of-file callbacks for libFLAC.
class PatchedFileReader {
 public:
  PatchedFileReader(FileReader& file, OggPagePatch patch);
  PatchedFileReader(const PatchedFileReader&) = delete;
  PatchedFileReader& operator=(const PatchedFileReader&) = delete;

  // Callbacks with this object as handle.
  static const FLAC__IOCallbacks kCallbacks;

 private:
  static size_t Read(void* data, size_t size, size_t count, FLAC__IOHandle handle);
  static int Seek(FLAC__IOHandle handle, FLAC__int64 offset, int whence);
  static FLAC__int64 Tell(FLAC__IOHandle handle);
  static int Eof(FLAC__IOHandle handle);

  FileReader& file_;
  OggPagePatch patch_;
};

#endif  // TAGSMITH_FORMATS_OGG_HEADER_PATCH_H_
