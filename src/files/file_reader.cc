/*
 * Serves libFLAC's callbacks from one buffered window of the file. Seek moves position_ and leaves
 * the window alone; Read copies from the window while position_ lies inside it and otherwise reads
 * from the file. KeepHead gives away a window that starts at offset 0 before it is refilled and
 * when the reader ends.
 */
#include "files/file_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// The null entries are write and close: the reader does neither.
const FLAC__IOCallbacks FileReader::kCallbacks = {Read, nullptr, Seek, Tell, Eof, nullptr};

FileReader::~FileReader() {
  KeepHead();
}

void FileReader::KeepHead() {
  if (head_ == nullptr || buffer_start_ != 0 || buffered_ <= head_->size) return;
  head_->bytes = std::move(buffer_);
  head_->size = buffered_;
  // Marks the window empty, so that nothing reads through the buffer just moved away.
  buffered_ = 0;
}

size_t FileReader::Read(void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  FileReader* r = static_cast<FileReader*>(handle);
  if (size == 0 || count == 0) return 0;
  char* out = static_cast<char*>(data);
  const size_t wanted = size * count;
  size_t done = 0;
  while (done < wanted) {
    const off_t end = r->buffer_start_ + static_cast<off_t>(r->buffered_);
    if (r->position_ >= r->buffer_start_ && r->position_ < end) {
      const size_t from = static_cast<size_t>(r->position_ - r->buffer_start_);
      const size_t n = std::min(wanted - done, r->buffered_ - from);
      memcpy(out + done, r->buffer_.get() + from, n);
      done += n;
      r->position_ += static_cast<off_t>(n);
      continue;
    }
    // Large reads go straight to the caller's memory.
    const bool direct = wanted - done >= kBufferSize;
    if (!direct) {
      r->KeepHead();
      // Not zeroed: only what a read fills is ever used.
      if (r->buffer_ == nullptr) r->buffer_.reset(new char[kBufferSize]);
    }
    char* into = direct ? out + done : r->buffer_.get();
    const size_t room = direct ? wanted - done : kBufferSize;
    ssize_t got;
    do {
      got = r->fs_.ReadAt(r->fd_, into, room, r->position_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // Set only at the real end, so that a caller can tell it from a failed read.
      if (got == 0) r->at_end_ = true;
      break;
    }
    if (direct) {
      done += static_cast<size_t>(got);
      r->position_ += got;
    } else {
      r->buffer_start_ = r->position_;
      r->buffered_ = static_cast<size_t>(got);
    }
  }
  // Counts whole items, as fread does: 10 bytes of 4-byte items give 2, though position_ has moved
  // by 10.
  return done / size;
}

int FileReader::Seek(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
  FileReader* r = static_cast<FileReader*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR) base = r->position_;
  if (whence == SEEK_END) {
    struct stat st;
    if (r->fs_.Stat(r->fd_, &st) != 0) return -1;
    base = st.st_size;
  }
  if (base + offset < 0) return -1;
  // A place past the end is accepted; the next read there finds nothing and sets at_end_.
  r->position_ = base + static_cast<off_t>(offset);
  r->at_end_ = false;
  return 0;
}

FLAC__int64 FileReader::Tell(FLAC__IOHandle handle) {
  return static_cast<FileReader*>(handle)->position_;
}

int FileReader::Eof(FLAC__IOHandle handle) {
  return static_cast<FileReader*>(handle)->at_end_ ? 1 : 0;
}

bool FileReader::ReadAt(off_t offset, void* data, size_t size) {
  // The buffer serves only a range that lies wholly inside it; otherwise all of it is read from
  // the file.
  if (buffered_ > 0 && offset >= buffer_start_ &&
      offset + static_cast<off_t>(size) <= buffer_start_ + static_cast<off_t>(buffered_)) {
    memcpy(data, buffer_.get() + (offset - buffer_start_), size);
    return true;
  }
  return fs_.ReadAt(fd_, data, size, offset) == static_cast<ssize_t>(size);
}
