/*
 * Helpers for work on an already open file: names for files beside it, a complete write, failure
 * messages, and restoring what a write strips. System calls go through the FileSystem seam, and
 * their errors travel as plain errno values until ReportFailure words them.
 */
#include "chain/open_file.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/diagnostics.h"

bool IsOggFlacName(const std::string& name) {
  if (name.size() < 4) return false;
  const char* ending = name.c_str() + name.size() - 4;
  return strcmp(ending, ".ogg") == 0 || strcmp(ending, ".oga") == 0;
}

// Backs up over UTF-8 continuation bytes: with 31 ASCII bytes and then a two-byte character, keep
// goes from 32 to 31.
std::string ShortBase(const std::string& base) {
  size_t keep = std::min<size_t>(base.size(), 32);
  while (keep > 0 && keep < base.size() && (base[keep] & 0xC0) == 0x80) --keep;
  return base.substr(0, keep);
}

// The inode number, not a random part, makes the name repeatable for the same file.
std::string CopyBackName(const OpenFile& file) {
  char inode[32];
  snprintf(inode, sizeof inode, "%" PRIxMAX, static_cast<uintmax_t>(file.identity.st_ino));
  return ShortBase(file.base) + ".tagsmith-copy-" + inode;
}

int WriteAllAt(FileSystem& fs, int fd, const char* data, size_t size, off_t offset,
               size_t* written) {
  *written = 0;
  while (*written < size) {
    const ssize_t n =
        fs.WriteAt(fd, data + *written, size - *written, offset + static_cast<off_t>(*written));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes becomes EIO, since retrying it could loop forever; *written still tells
    // how much went out.
    if (n <= 0) return n < 0 ? errno : EIO;
    *written += static_cast<size_t>(n);
  }
  return 0;
}

// Always returns false, so that callers can return its result directly.
bool ReportFailure(const OpenFile& file, int error, const char* what, const std::string& path) {
  fflush(stdout);
  Diagnostic("%s: ERROR: cannot %s %s: %s\n", file.name, what, path.c_str(), strerror(error));
  return false;
}

int GiveBackWhatAWriteTookSilently(const OpenFile& file) {
  // A write takes set-id bits and capabilities, and nothing else.
  if ((file.mode & 06000) == 0 && !file.has_capability && !file.made_writable) return 0;
  struct stat now;
  if (file.fs->Stat(file.fd, &now) != 0) return errno;
  // Compares all twelve mode bits, so that an unchanged mode costs no call.
  if ((now.st_mode & 07777) != file.mode && file.fs->ChangeMode(file.fd, file.mode) != 0) {
    return errno;
  }
  if (file.has_capability &&
      file.fs->SetAttribute(file.fd, "security.capability", file.capability.data(),
                            file.capability.size()) != 0) {
    return errno;
  }
  return 0;
}

bool GiveBackWhatAWriteTook(const OpenFile& file) {
  const int error = GiveBackWhatAWriteTookSilently(file);
  return error == 0 ||
         ReportFailure(file, error, "give back the mode or capabilities of", file.path);
}
