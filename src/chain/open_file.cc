#include "chain/open_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

bool IsOggFlacName(const std::string& name) {
  if (name.size() < 4) return false;
  const char* ending = name.c_str() + name.size() - 4;
  return strcmp(ending, ".ogg") == 0 || strcmp(ending, ".oga") == 0;
}

std::string ShortBase(const std::string& base) {
  size_t keep = std::min<size_t>(base.size(), 32);
  while (keep > 0 && keep < base.size() && (base[keep] & 0xC0) == 0x80) --keep;
  return base.substr(0, keep);
}

std::string InodeHex(const OpenFile& file) {
  char inode[32];
  snprintf(inode, sizeof inode, "%" PRIxMAX, static_cast<uintmax_t>(file.identity.st_ino));
  return inode;
}

std::string CopyBackName(const OpenFile& file) {
  return ShortBase(file.base) + ".tagsmith-copy-" + InodeHex(file);
}

bool MarkLeftover(const OpenFile& file, const std::string& name, bool* marked) {
  *marked = false;
  char folder[PATH_MAX];
  if (file.fs->ResolvePath(file.folder.c_str(), folder) == nullptr) return true;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  if (file.fs->SetAttribute(file.fd, kLeftoverMark, path.data(), path.size()) == 0) {
    *marked = true;
    return true;
  }
  const int error = errno;
  if (error == ENOTSUP || error == EPERM || error == EACCES || error == ENOSPC || error == EDQUOT) {
    return true;
  }
  return ReportFailure(file, error,
                       (std::string("set the extended attribute ") + kLeftoverMark + " of").c_str(),
                       file.path);
}

bool UnmarkLeftover(const OpenFile& file) {
  if (file.fs->RemoveAttribute(file.fd, kLeftoverMark) == 0 || errno == ENODATA ||
      errno == ENOTSUP) {
    return true;
  }
  return ReportFailure(
      file, errno, (std::string("remove the extended attribute ") + kLeftoverMark + " of").c_str(),
      file.path);
}

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool StillTheFileRead(const OpenFile& file, IdentityCheck check, int* error) {
  struct stat now, named;
  const struct stat& then = file.identity;
  if (error != nullptr) *error = 0;
  if (file.fs->Stat(file.fd, &now) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  const bool same =
      SameInode(now, then) && now.st_size == then.st_size && SameTime(now.st_mtim, then.st_mtim) &&
      (check == IdentityCheck::kSizeAndModificationTime || SameTime(now.st_ctim, then.st_ctim));
  if (!same) return false;
  if (file.fs->StatAt(AT_FDCWD, file.path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone from under its name is a change; another failure is a failure.
    if (error != nullptr && errno != ENOENT) *error = errno;
    return false;
  }
  return SameInode(named, now);
}

bool LastLookBeforeWriting(const OpenFile& file, IdentityCheck check, bool* changed) {
  int error = 0;
  *changed = false;
  if (StillTheFileRead(file, check, &error)) return true;
  if (error != 0) return ReportFailure(file, error, "examine", file.path);
  *changed = true;
  return ReportChangedMeanwhile(file);
}

bool ReportChangedMeanwhile(const OpenFile& file) {
  fflush(stdout);
  fprintf(stderr, "%s: ERROR: the file changed while it was being edited; nothing was written\n",
          file.name);
  return false;
}

int WriteAllAt(FileSystem& fs, int fd, const char* data, size_t size, off_t offset,
               size_t* written) {
  *written = 0;
  while (*written < size) {
    const ssize_t n =
        fs.WriteAt(fd, data + *written, size - *written, offset + static_cast<off_t>(*written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    *written += static_cast<size_t>(n);
  }
  return 0;
}

bool ReportFailure(const OpenFile& file, int error, const char* what, const std::string& path) {
  fflush(stdout);
  fprintf(stderr, "%s: ERROR: cannot %s %s: %s\n", file.name, what, path.c_str(), strerror(error));
  return false;
}

int GiveBackWhatAWriteTook(const OpenFile& file) {
  // A write takes set-id bits and capabilities, and nothing else.
  if ((file.mode & 06000) == 0 && !file.has_capability && !file.made_writable) return 0;
  struct stat now;
  if (file.fs->Stat(file.fd, &now) != 0) return errno;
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

bool RestoreAfterWrite(const OpenFile& file) {
  const int error = GiveBackWhatAWriteTook(file);
  return error == 0 ||
         ReportFailure(file, error, "give back the mode or capabilities of", file.path);
}
