// Every file-system call of an edit session (open, lock, read, write, the
// whole-file rewrite, times, owner, mode, attributes), behind one small
// interface so that tests can record them (to build the states a crash can
// leave) and make any of them fail. Production code uses RealFileSystem().
#ifndef TAGSMITH_FILES_FILE_SYSTEM_H_
#define TAGSMITH_FILES_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <string>
#include <vector>

// Each call is the system call of the same name, on descriptors and names
// relative to a folder's descriptor, and returns what it returns: -1 (or a
// negative size) with errno set on failure.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(int folder, const char* name, int flags, mode_t mode);        // openat
  virtual int Stat(int fd, struct stat* st);                                     // fstat
  virtual int StatAt(int folder, const char* name, struct stat* st, int flags);  // fstatat
  // realpath, into resolved (PATH_MAX bytes); null with errno on failure.
  virtual char* ResolvePath(const char* name, char* resolved);
  // flock with LOCK_EX | LOCK_NB: -1 with EWOULDBLOCK while another holds it.
  virtual int TryLock(int fd);
  virtual ssize_t ReadAt(int fd, void* data, size_t size, off_t offset);         // pread
  virtual ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset);  // pwrite
  virtual int Truncate(int fd, off_t length);                                    // ftruncate
  // Reserves room for length bytes without changing the size (fallocate
  // with FALLOC_FL_KEEP_SIZE).
  virtual int Reserve(int fd, off_t length);
  virtual int Sync(int fd);            // fsync, of a file or a folder
  virtual int SyncData(int fd);        // fdatasync: the bytes, and the size they need
  virtual int SyncFileSystem(int fd);  // syncfs: everything of the filesystem fd is on
  virtual int Close(int fd);
  virtual int ChangeOwner(int fd, uid_t owner, gid_t group);         // fchown
  virtual int ChangeMode(int fd, mode_t mode);                       // fchmod
  virtual ssize_t ListAttributes(int fd, char* names, size_t size);  // flistxattr
  virtual ssize_t GetAttribute(int fd, const char* name, void* value, size_t size);
  virtual int SetAttribute(int fd, const char* name, const void* value, size_t size);
  virtual int RemoveAttribute(int fd, const char* name);         // fremovexattr
  virtual int SetTimes(int fd, const struct timespec times[2]);  // futimens
  // The inode flags (ioctl FS_IOC_GETFLAGS and FS_IOC_SETFLAGS, as chattr
  // sets them); ENOTTY or EOPNOTSUPP where the filesystem has none.
  virtual int GetFlags(int fd, unsigned* flags);
  virtual int SetFlags(int fd, unsigned flags);
  virtual int Rename(int folder, const char* from, const char* to);  // renameat, one folder
  virtual int Unlink(int folder, const char* name);                  // unlinkat
  // The names of the entries of the folder open on fd, but "." and ".."
  // (readdir through a descriptor of its own, from the folder's start).
  virtual int ReadFolder(int fd, std::vector<std::string>* names);
};

// The system's own calls.
FileSystem& RealFileSystem();

#endif  // TAGSMITH_FILES_FILE_SYSTEM_H_
