/*
 * Passes an edit session's file calls straight to Linux, so that a caller sees the kernel's own
 * result and errno. Nothing is retried here: a short read or write, or EINTR, is for the caller to
 * handle. The class keeps no state, which lets one shared object serve every caller. Reading a
 * folder is the exception to plain forwarding, for it makes several calls and has to carry the
 * right errno past its own cleanup.
 */
#include "files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int FileSystem::Open(int folder, const char* name, int flags, mode_t mode) {
  return openat(folder, name, flags, mode);
}

int FileSystem::Stat(int fd, struct stat* st) {
  return fstat(fd, st);
}

int FileSystem::StatAt(int folder, const char* name, struct stat* st, int flags) {
  return fstatat(folder, name, st, flags);
}

char* FileSystem::ResolvePath(const char* name, char* resolved) {
  return realpath(name, resolved);
}

int FileSystem::TryLock(int fd) {
  // The lock belongs to the open file description: a duplicated descriptor shares it, while a
  // second open of the same file is refused, even within one process.
  return flock(fd, LOCK_EX | LOCK_NB);
}

ssize_t FileSystem::ReadAt(int fd, void* data, size_t size, off_t offset) {
  return pread(fd, data, size, offset);
}

ssize_t FileSystem::WriteAt(int fd, const void* data, size_t size, off_t offset) {
  return pwrite(fd, data, size, offset);
}

int FileSystem::Truncate(int fd, off_t length) {
  return ftruncate(fd, length);
}

int FileSystem::Reserve(int fd, off_t length) {
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
}

int FileSystem::Sync(int fd) {
  return fsync(fd);
}

int FileSystem::SyncData(int fd) {
  return fdatasync(fd);
}

int FileSystem::SyncFileSystem(int fd) {
  return syncfs(fd);
}

int FileSystem::Close(int fd) {
  return close(fd);
}

int FileSystem::ChangeOwner(int fd, uid_t owner, gid_t group) {
  return fchown(fd, owner, group);
}

int FileSystem::ChangeMode(int fd, mode_t mode) {
  return fchmod(fd, mode);
}

ssize_t FileSystem::ListAttributes(int fd, char* names, size_t size) {
  return flistxattr(fd, names, size);
}

ssize_t FileSystem::GetAttribute(int fd, const char* name, void* value, size_t size) {
  return fgetxattr(fd, name, value, size);
}

int FileSystem::SetAttribute(int fd, const char* name, const void* value, size_t size) {
  // Flags of 0 create the attribute or replace an existing one.
  return fsetxattr(fd, name, value, size, 0);
}

int FileSystem::RemoveAttribute(int fd, const char* name) {
  return fremovexattr(fd, name);
}

int FileSystem::SetTimes(int fd, const struct timespec times[2]) {
  return futimens(fd, times);
}

int FileSystem::GetFlags(int fd, unsigned* flags) {
  // The kernel reads and writes an int here. On failure *flags becomes 0, so the result must be
  // checked before the flags are used.
  int value = 0;
  const int result = ioctl(fd, FS_IOC_GETFLAGS, &value);
  *flags = static_cast<unsigned>(value);
  return result;
}

int FileSystem::SetFlags(int fd, unsigned flags) {
  int value = static_cast<int>(flags);
  return ioctl(fd, FS_IOC_SETFLAGS, &value);
}

int FileSystem::Rename(int folder, const char* from, const char* to) {
  return renameat(folder, from, folder, to);
}

int FileSystem::Unlink(int folder, const char* name) {
  return unlinkat(folder, name, 0);
}

int FileSystem::ReadFolder(int fd, std::vector<std::string>* names) {
  names->clear();
  // A descriptor of its own, not a copy that would share fd's place in the
  // folder with whoever else reads through it.
  const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  DIR* folder = fdopendir(own);
  if (folder == nullptr) {
    // close may overwrite errno, and the caller needs the one from fdopendir.
    const int error = errno;
    close(own);
    errno = error;
    return -1;
  }
  // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (const struct dirent* entry = readdir(folder)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      names->emplace_back(entry->d_name);
    }
    // Storing the name may have set errno, which would make the folder's end look like a failure.
    errno = 0;
  }
  const int error = errno;
  // This closes own as well, which the stream took over. After a read error, names keeps the
  // entries read so far.
  closedir(folder);
  errno = error;
  return error == 0 ? 0 : -1;
}

FileSystem& RealFileSystem() {
  static FileSystem real;
  return real;
}
