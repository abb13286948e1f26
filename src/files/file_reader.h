// A file read by libFLAC through its I/O callbacks, on a descriptor an edit
// session holds (every read through its FileSystem), with a buffer of our own. stdio refills its
// whole buffer after every absolute seek, and libFLAC seeks over each block it reads past: reading
// a chain this way takes one read for the usual file instead of several.
#ifndef TAGSMITH_FILES_FILE_READER_H_
#define TAGSMITH_FILES_FILE_READER_H_

#include <FLAC/callback.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "files/file_system.h"

// The bytes a reader's buffer held from the file's start, kept past the
// reader (for the in-place write, which then need not read them again).
struct FileHead {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::string_view view() const { return {bytes.get(), size}; }
};

class FileReader {
 public:
  // Reads fd, which stays the caller's, from its start. With head, the
  // longest run of bytes the buffer held from the file's start goes there,
  // without a copy, when the buffer moves on and when the reader ends.
  FileReader(FileSystem& fs, int fd, FileHead* head = nullptr) : fs_(fs), fd_(fd), head_(head) {}
  ~FileReader();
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
  void KeepHead();  // the buffer, when it holds the file's start, goes to *head_

  static constexpr size_t kBufferSize = 16384;
  FileSystem& fs_;
  int fd_;
  FileHead* head_;
  off_t position_ = 0;      // where the next read starts
  off_t buffer_start_ = 0;  // the file offset of buffer_[0]
  size_t buffered_ = 0;
  bool at_end_ = false;
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes, from the first read that needs it
};

#endif  // TAGSMITH_FILES_FILE_READER_H_
