// Reading a named file whole: a tag value or a picture given by file name.
#ifndef TAGSMITH_COMMON_WHOLE_FILE_H_
#define TAGSMITH_COMMON_WHOLE_FILE_H_

#include <cstddef>
#include <string>

enum class WholeFileRead {
  kRead,
  kStatFailed,  // no such file, or no access to it
  kOpenFailed,
  kTooLarge,
  kReadFailed,
};

// Reads the file to its end into *contents. The size a file reports is only a
// first guess: pipes, FIFOs and /proc files report 0 and hold more. More than
// max_size bytes is kTooLarge, for a regular file by its size before it is
// opened, for any other as soon as that much has been read. On kOpenFailed and
// kReadFailed errno tells why. A file that is not a regular file (a pipe, a
// FIFO) is read once per run: a later call for the same path gets what the
// first one read.
WholeFileRead ReadWholeFile(const char* path, size_t max_size, std::string* contents);

#endif  // TAGSMITH_COMMON_WHOLE_FILE_H_
