/*
 * Checks and repairs around writing to a file that a session holds open. Before a write, the
 * file's present status is compared with the identity recorded in OpenFile, and the set-id bits
 * and capability are examined for what this process could not restore. After it, the recorded mode
 * and capability are put back through the same descriptor. The calls on the file go through
 * file.fs, while questions about the process's own rights go directly to the system. Failures are
 * reported in one form by a helper that returns false, so a caller can report and fail in one
 * statement.
 */
#include "files/open_file.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/diagnostics.h"

// Compares the last four bytes, case included: "a.ogg" matches and "a.OGG" does not. The length
// test keeps the pointer from starting before the name.
bool IsOggFlacName(const std::string& name) {
  if (name.size() < 4) return false;
  const char* ending = name.c_str() + name.size() - 4;
  return strcmp(ending, ".ogg") == 0 || strcmp(ending, ".oga") == 0;
}

// Cuts to at most 32 bytes without splitting a UTF-8 character. If a two-byte character fills
// bytes 31 and 32, byte 32 is a continuation byte, so keep drops to 31 and the whole character
// goes.
std::string ShortBase(const std::string& base) {
  size_t keep = std::min<size_t>(base.size(), 32);
  while (keep > 0 && keep < base.size() && (base[keep] & 0xC0) == 0x80) --keep;
  return base.substr(0, keep);
}

// Fills the buffer from its end, lowest digit first, so no leading zeros appear: inode 255 gives
// "ff". The do loop makes inode 0 give "0".
std::string InodeHex(const OpenFile& file) {
  // By hand: it is made several times for each file of a run.
  char digits[2 * sizeof(uintmax_t)];
  char* at = digits + sizeof digits;
  uintmax_t inode = file.identity.st_ino;
  do {
    *--at = "0123456789abcdef"[inode & 0xF];
    inode >>= 4;
  } while (inode != 0);
  return std::string(at, static_cast<size_t>(digits + sizeof digits - at));
}

// Depends only on the base name and the inode, so a later session can work out the same name:
// "song.flac" with inode 255 gives "song.flac.tagsmith-copy-ff".
std::string CopyBackName(const OpenFile& file) {
  return ShortBase(file.base) + ".tagsmith-copy-" + InodeHex(file);
}

// True means only that the session may go on; *marked tells whether the mark was stored. An
// unresolvable folder, a filesystem without attributes, missing permission or lack of room leaves
// the file unmarked without a message.
bool MarkLeftover(const OpenFile& file, const std::string& name, bool* marked) {
  *marked = false;
  char folder[PATH_MAX];
  if (file.fs->ResolvePath(file.folder.c_str(), folder) == nullptr) return true;
  std::string path = folder;
  // The root folder already ends in a slash.
  if (path.back() != '/') path += '/';
  path += name;
  // The value is the path's bytes without a terminating null, so a reader must use the attribute's
  // size.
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

// A mark that is absent, or that the filesystem cannot hold, counts as removed.
bool UnmarkLeftover(const OpenFile& file) {
  if (file.fs->RemoveAttribute(file.fd, kLeftoverMark) == 0 || errno == ENODATA ||
      errno == ENOTSUP) {
    return true;
  }
  return ReportFailure(
      file, errno, (std::string("remove the extended attribute ") + kLeftoverMark + " of").c_str(),
      file.path);
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The change time catches a write whose modification time was set back afterwards, since programs
// cannot set it through the usual time calls.
bool SameInodeUnchanged(const struct stat& a, const struct stat& b) {
  return SameInode(a, b) && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
         SameTime(a.st_ctim, b.st_ctim);
}

// False with *error 0 means the file changed; false with *error set means it could not be
// examined. The look by name does not follow links, so a link put in the file's place counts as a
// change, having an inode of its own.
bool StillTheFileRead(const OpenFile& file, IdentityCheck check, int* error) {
  struct stat now;
  const struct stat& then = file.identity;
  if (error != nullptr) *error = 0;
  // A mode or attribute change moves the change time even when the bytes stay the same;
  // kSizeAndModificationTime lets that pass.
  const auto unchanged = [&then, check](const struct stat& st) {
    return SameInode(st, then) && st.st_size == then.st_size &&
           SameTime(st.st_mtim, then.st_mtim) &&
           (check == IdentityCheck::kSizeAndModificationTime || SameTime(st.st_ctim, then.st_ctim));
  };
  // The name still naming the inode gives the inode's own status, which a
  // look through the descriptor would only repeat.
  if (file.fs->StatAt(AT_FDCWD, file.path.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
    return unchanged(now);
  }
  // Gone from under its name is a change; another failure is one only when
  // the inode itself shows no change.
  const int named_error = errno;
  if (file.fs->Stat(file.fd, &now) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  if (unchanged(now) && error != nullptr && named_error != ENOENT) *error = named_error;
  return false;
}

// Both failures are reported here, and *changed tells the caller which of them it was.
bool LastLookBeforeWriting(const OpenFile& file, IdentityCheck check, bool* changed) {
  int error = 0;
  *changed = false;
  if (StillTheFileRead(file, check, &error)) return true;
  if (error != 0) return ReportFailure(file, error, "examine", file.path);
  *changed = true;
  return ReportChangedMeanwhile(file);
}

bool ReportChangedMeanwhile(const OpenFile& file) {
  // Flushing first keeps earlier output ahead of the message when both streams go to one place.
  fflush(stdout);
  Diagnostic("%s: ERROR: the file changed while it was being edited; nothing was written\n",
             file.name);
  return false;
}

// Returns 0 or an errno value. *written is right on failure too, telling how many bytes reached
// the file. After a short write the loop goes on from there: 60 of 100 bytes written leaves 40 for
// offset + 60.
int WriteAllAt(FileSystem& fs, int fd, const char* data, size_t size, off_t offset,
               size_t* written) {
  *written = 0;
  while (*written < size) {
    const ssize_t n =
        fs.WriteAt(fd, data + *written, size - *written, offset + static_cast<off_t>(*written));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and could repeat forever, so it becomes EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    *written += static_cast<size_t>(n);
  }
  return 0;
}

// The error comes as an argument because flushing may change errno.
bool ReportFailure(const OpenFile& file, int error, const char* what, const std::string& path) {
  fflush(stdout);
  Diagnostic("%s: ERROR: cannot %s %s: %s\n", file.name, what, path.c_str(), strerror(error));
  return false;
}

namespace {

// Version 3 spreads the capabilities over 32-bit words: number 35 is bit 3 of word 1. A failed
// query counts as not having the capability.
bool HasCapability(int capability) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

bool InGroup(gid_t group) {
  // getgroups need not list the effective group, so it is compared separately.
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

}  // namespace

// Null means that whatever a write clears can be set again; otherwise the text names the first
// loss found. It changes nothing, so it can be asked before the first byte is written.
const char* WhatAWriteCannotGiveBack(const OpenFile& file) {
  if (file.has_capability && !HasCapability(CAP_SETFCAP)) {
    return "remove the file's capability (security.capability), which this process may not set "
           "again";
  }
  // The kernel clears set-user-ID always, and set-group-ID with group
  // execution (without it the bit marks mandatory locking and stays).
  const bool clears_uid = (file.mode & S_ISUID) != 0;
  const bool clears_gid = (file.mode & S_ISGID) != 0 && (file.mode & S_IXGRP) != 0;
  // With CAP_FSETID the kernel leaves the set-id bits alone during a write. Without it, mode 02755
  // loses its bit, while 02644 keeps it for want of group execution.
  if ((!clears_uid && !clears_gid) || HasCapability(CAP_FSETID)) return nullptr;
  if (geteuid() != file.identity.st_uid && !HasCapability(CAP_FOWNER)) {
    return clears_uid ? "clear the file's set-user-ID bit, which only its owner may set again"
                      : "clear the file's set-group-ID bit, which only its owner may set again";
  }
  // For a process outside the group, fchmod drops the set-group-ID bit and still reports success,
  // so this has to be found out beforehand.
  if (clears_gid && !InGroup(file.identity.st_gid)) {
    return "clear the file's set-group-ID bit, which this process may not set again (it is not "
           "in the file's group)";
  }
  return nullptr;
}

bool AWriteTakesSomething(const OpenFile& file) {
  // A write takes set-id bits and capabilities, and nothing else.
  return (file.mode & 06000) != 0 || file.has_capability || file.made_writable;
}

// Returns 0 or an errno value and leaves the reporting to the caller.
int GiveBackWhatAWriteTookSilently(const OpenFile& file) {
  if (!AWriteTakesSomething(file)) return 0;
  struct stat now;
  if (file.fs->Stat(file.fd, &now) != 0) return errno;
  // file.mode is compared with the permission and set-id bits alone. A 04755 file left at 0755 by
  // the write differs and gets its mode back; an equal mode is not set again.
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
