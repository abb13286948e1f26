// A file read by libFLAC through its I/O callbacks, on a descriptor an edit
// session holds (every read through its FileSystem), with a buffer of our own. stdio refills its
// whole buffer after every absolute seek, and libFLAC seeks over each block it reads past: reading
// a chain this way takes one read for the usual file instead of several.
#ifndef TAGSMITH_FILES_FILE_READER_H_
#define TAGSMITH_FILES_FILE_READER_H_

#include <FLAC/callback.h>
#include <sys/types.h>

#include <cstddef>

#include "files/file_system.h"

class FileReader {
 public:
  // Reads fd, which stays the caller's, from its start.
  FileReader(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads size bytes at offset, from the buffer when it holds them; false
  // when the file has fewer. Leaves the callbacks' position alone.
  bool ReadAt(off_t offset, void* data, size_t size);

  // Read, seek, tell and end-of-file callbacks, with this object as handle.
  static const FLAC__IOCallbacks kCallbacks;

 private:
  static size_t Read(void* data, size_t size, size_t count, FLAC__IOHandle handle);
  static int Seek(FLAC__IOHandle handle, FLAC__int64 offset, int whence);
  static FLAC__int64 Tell(FLAC__IOHandle handle);
  static int Eof(FLAC__IOHandle handle);

  FileSystem& fs_;
  int fd_;
  off_t position_ = 0;      // where the next read starts
  off_t buffer_start_ = 0;  // the file offset of buffer_[0]
  size_t buffered_ = 0;
  bool at_end_ = false;
  char buffer_[16384];
};

#endif  // TAGSMITH_FILES_FILE_READER_H_
