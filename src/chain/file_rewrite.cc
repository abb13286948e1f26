#include "chain/file_rewrite.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "chain/resolve_links.h"

namespace {

// A stdio stream over a descriptor, every call going through the seam, that
// remembers why a call failed.
struct Channel {
  FileSystem* fs;
  int fd;
  off_t offset = 0;
  int error = 0;
};

ssize_t ChannelRead(void* cookie, char* data, size_t size) {
  Channel* c = static_cast<Channel*>(cookie);
  ssize_t n;
  do {
    n = c->fs->ReadAt(c->fd, data, size, c->offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    c->error = errno;
    return -1;
  }
  c->offset += n;
  return n;
}

// Writes all of data at offset, again after a signal. Returns 0 or the error
// number (EIO for a write that took nothing); *written is how much went out.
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

// stdio wants the number of bytes taken, 0 on failure.
ssize_t ChannelWrite(void* cookie, const char* data, size_t size) {
  Channel* c = static_cast<Channel*>(cookie);
  size_t done = 0;
  const int error = WriteAllAt(*c->fs, c->fd, data, size, c->offset, &done);
  c->offset += static_cast<off_t>(done);
  if (error != 0) c->error = error;
  return static_cast<ssize_t>(done);
}

int ChannelSeek(void* cookie, off64_t* offset, int whence) {
  Channel* c = static_cast<Channel*>(cookie);
  off_t base = 0;
  if (whence == SEEK_CUR) base = c->offset;
  if (whence == SEEK_END) {
    struct stat st;
    if (c->fs->Stat(c->fd, &st) != 0) return -1;
    base = st.st_size;
  }
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  c->offset = base + *offset;
  *offset = c->offset;
  return 0;
}

FILE* OpenChannel(Channel* channel, const char* mode) {
  const cookie_io_functions_t functions = {ChannelRead, ChannelWrite, ChannelSeek, nullptr};
  FILE* file = fopencookie(channel, mode, functions);
  // Large buffers: the audio is copied in big pieces, the metadata in small ones.
  if (file != nullptr) setvbuf(file, nullptr, _IOFBF, 1 << 18);
  return file;
}

// Refusals that mean "this process may not" or "this filesystem cannot", as
// opposed to a failing disk.
bool IsRefusal(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP;
}

// A person who finds one left by a crash sees that it is ours and of which
// file; 32 bytes of the name at most (cut between characters), so that any
// name leaves room for the rest within the filesystem's limit.
std::string TemporaryName(const std::string& base) {
  size_t keep = std::min<size_t>(base.size(), 32);
  while (keep > 0 && keep < base.size() && (base[keep] & 0xC0) == 0x80) --keep;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[8] = {};
  if (getrandom(random, sizeof random, 0) != sizeof random) {
    // O_EXCL keeps even a predictable name safe; it only makes a clash likelier.
    const unsigned long seed =
        static_cast<unsigned long>(getpid()) * 2654435761u ^ static_cast<unsigned long>(clock());
    for (size_t i = 0; i < sizeof random; ++i) {
      random[i] = static_cast<unsigned char>(seed >> (i * 7));
    }
  }
  std::string name = base.substr(0, keep) + kTemporaryMarker;
  for (unsigned char r : random) name.push_back(kLetters[r % (sizeof kLetters - 1)]);
  return name;
}

// One rewrite's descriptors and names; closes what it opened and removes the
// temporary file unless it was renamed into place or must be kept.
class Rewrite {
 public:
  Rewrite(const char* name, FileSystem& fs) : name_(name), fs_(fs) {
    path_ = ResolveLinks(name);
    const size_t slash = path_.rfind('/');
    prefix_ = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    base_ = path_.substr(prefix_.size());
    folder_ = prefix_.empty() ? "." : prefix_;
  }
  ~Rewrite() {
    if (temp_fd_ >= 0) fs_.Close(temp_fd_);
    if (old_fd_ >= 0) fs_.Close(old_fd_);
    if (remove_temp_) fs_.Unlink(folder_fd_, temp_name_.c_str());
    if (folder_fd_ >= 0) fs_.Close(folder_fd_);
  }
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  FLAC__Metadata_ChainStatus status() const { return status_; }

  bool OpenOriginal() {
    folder_fd_ = fs_.Open(AT_FDCWD, folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder_fd_ < 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE, "open the folder",
                  folder_);
    }
    // libFLAC alone would replace a read-only file through its folder.
    if (faccessat(folder_fd_, base_.c_str(), W_OK, 0) != 0 && errno == EACCES) {
      status_ = FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE;
      return false;
    }
    old_fd_ = fs_.Open(folder_fd_, base_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (old_fd_ < 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE, "open", path_);
    }
    if (fs_.Stat(old_fd_, &before_) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "examine", path_);
    }
    return true;
  }

  // Exclusively, so that no name planted in the folder is ever followed.
  bool CreateTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_name_ = TemporaryName(base_);
      temp_fd_ = fs_.Open(folder_fd_, temp_name_.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (temp_fd_ >= 0 || errno != EEXIST) break;
    }
    if (temp_fd_ < 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE,
                  "create a temporary file in", folder_);
    }
    remove_temp_ = true;
    return true;
  }

  // Owner and group first (a change of owner clears the set-id bits), then
  // the mode, then the attributes (an ACL sets the group bits of the mode).
  bool CopyOwnerModeAndAttributes() {
    if (fs_.ChangeOwner(temp_fd_, before_.st_uid, before_.st_gid) != 0) {
      // Not permitted: the group alone may be, for a member of it.
      if (errno != EPERM ||
          (fs_.ChangeOwner(temp_fd_, static_cast<uid_t>(-1), before_.st_gid) != 0 &&
           errno != EPERM)) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "set the owner of", TempPath());
      }
    }
    if (fs_.ChangeMode(temp_fd_, before_.st_mode & 07777) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "set the mode of", TempPath());
    }
    std::vector<std::string> names;
    if (!ListAttributes(old_fd_, path_, &names)) return false;
    std::string value;
    for (const std::string& attribute : names) {
      bool readable = false;
      if (!ReadAttribute(attribute, &value, &readable)) return false;
      if (!readable) continue;
      if (fs_.SetAttribute(temp_fd_, attribute.c_str(), value.data(), value.size()) != 0 &&
          !IsRefusal(errno)) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR,
                    ("set the extended attribute " + attribute + " of").c_str(), TempPath());
      }
    }
    // The folder's default ACL may have given the new file one the old file
    // does not have.
    std::vector<std::string> given;
    if (!ListAttributes(temp_fd_, TempPath(), &given)) return false;
    for (const std::string& attribute : given) {
      if (std::find(names.begin(), names.end(), attribute) != names.end()) continue;
      if (fs_.RemoveAttribute(temp_fd_, attribute.c_str()) != 0 && !IsRefusal(errno) &&
          errno != ENODATA) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR,
                    ("remove the extended attribute " + attribute + " of").c_str(), TempPath());
      }
    }
    return true;
  }

  bool WriteNewFile(const NewFileWriter& write) {
    Channel in{&fs_, old_fd_}, out{&fs_, temp_fd_};
    FILE* old_file = OpenChannel(&in, "r");
    FILE* new_file = OpenChannel(&out, "w");
    FLAC__Metadata_ChainStatus status = FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR;
    if (old_file != nullptr && new_file != nullptr) {
      status = write(old_file, new_file);
      if (fflush(new_file) != 0 && status == FLAC__METADATA_CHAIN_STATUS_OK) {
        status = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
      }
    }
    if (old_file != nullptr) fclose(old_file);
    if (new_file != nullptr) fclose(new_file);
    if (status == FLAC__METADATA_CHAIN_STATUS_OK) return true;
    if (out.error != 0) {
      return Fail(out.error, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "write", TempPath());
    }
    if (in.error != 0) return Fail(in.error, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "read", path_);
    status_ = status;
    return false;
  }

  bool SetTemporaryTimes(const FileTimes* kept_times) {
    if (kept_times == nullptr || fs_.SetTimes(temp_fd_, kept_times->times) == 0) return true;
    return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "set the times of", TempPath());
  }

  bool SyncTemporary() {
    if (fs_.Sync(temp_fd_) == 0) return true;
    return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "sync", TempPath());
  }

  bool HasSeveralLinks() const { return before_.st_nlink > 1; }

  // The rename makes the new file the file; the folder's sync makes that
  // last through a power cut.
  bool RenameIntoPlace() {
    if (fs_.Rename(folder_fd_, temp_name_.c_str(), base_.c_str()) != 0) {
      const int error = errno;
      fflush(stdout);
      fprintf(stderr, "%s: ERROR: cannot rename %s to %s: %s\n", name_, TempPath().c_str(),
              path_.c_str(), strerror(error));
      status_ = FLAC__METADATA_CHAIN_STATUS_RENAME_ERROR;
      return false;
    }
    remove_temp_ = false;
    return SyncFolder();
  }

  // The complete new file must survive a crash before the old bytes are
  // overwritten: its bytes, then its name.
  bool CopyBack(const FileTimes* kept_times) {
    if (!SyncFolder()) return false;
    struct stat made;
    if (fs_.Stat(temp_fd_, &made) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "examine", TempPath());
    }
    const int fd = fs_.Open(folder_fd_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return Fail(errno, FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE, "open", path_);
    // Room for the new size first, so that a full disk stops the copy before
    // it changes a byte.
    if (made.st_size > before_.st_size && fs_.Reserve(fd, made.st_size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      const int error = errno;
      fs_.Close(fd);
      return Fail(error, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "make room in", path_);
    }
    // From here the new file stays whatever happens: once the copy back has
    // begun, it may be the only whole copy.
    remove_temp_ = false;
    const int error = CopyInto(fd, made.st_size, kept_times);
    fs_.Close(fd);
    if (error != 0) {
      fflush(stdout);
      fprintf(stderr,
              "%s: ERROR: cannot copy the new file back into %s: %s; the complete new file is %s\n",
              name_, path_.c_str(), strerror(error), TempPath().c_str());
      status_ = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
      return false;
    }
    if (fs_.Unlink(folder_fd_, temp_name_.c_str()) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_UNLINK_ERROR, "remove", TempPath());
    }
    return SyncFolder();
  }

 private:
  std::string TempPath() const { return prefix_ + temp_name_; }

  bool Fail(int error, FLAC__Metadata_ChainStatus step, const char* what, const std::string& path) {
    fflush(stdout);
    fprintf(stderr, "%s: ERROR: cannot %s %s: %s\n", name_, what, path.c_str(), strerror(error));
    status_ = step;
    return false;
  }

  bool SyncFolder() {
    if (fs_.Sync(folder_fd_) == 0) return true;
    return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "sync the folder", folder_);
  }

  // The names of the file's extended attributes; none where the filesystem
  // has none.
  bool ListAttributes(int fd, const std::string& path, std::vector<std::string>* names) {
    std::vector<char> list;
    for (;;) {
      const ssize_t size = fs_.ListAttributes(fd, nullptr, 0);
      if (size < 0 && errno == ENOTSUP) return true;
      if (size < 0) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR,
                    "list the extended attributes of", path);
      }
      list.resize(static_cast<size_t>(size));
      const ssize_t got = size == 0 ? 0 : fs_.ListAttributes(fd, list.data(), list.size());
      if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
      if (got < 0) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR,
                    "list the extended attributes of", path);
      }
      list.resize(static_cast<size_t>(got));
      break;
    }
    for (size_t at = 0; at < list.size();) {
      const size_t length = strnlen(list.data() + at, list.size() - at);
      if (length > 0) names->emplace_back(list.data() + at, length);
      at += length + 1;
    }
    return true;
  }

  // The old file's value of the attribute, with *readable false when the
  // kernel refuses it or it went away meanwhile.
  bool ReadAttribute(const std::string& attribute, std::string* value, bool* readable) {
    for (;;) {
      ssize_t size = fs_.GetAttribute(old_fd_, attribute.c_str(), nullptr, 0);
      if (size > 0) {
        value->resize(static_cast<size_t>(size));
        size = fs_.GetAttribute(old_fd_, attribute.c_str(), value->data(), value->size());
      }
      if (size >= 0) {
        value->resize(static_cast<size_t>(size));
        *readable = true;
        return true;
      }
      if (errno == ERANGE) continue;  // it grew meanwhile
      if (IsRefusal(errno) || errno == ENODATA) return true;
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR,
                  ("read the extended attribute " + attribute + " of").c_str(), path_);
    }
  }

  // Copies the temporary file into fd and syncs it; returns 0 or the error.
  int CopyInto(int fd, off_t size, const FileTimes* kept_times) {
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0; at < size;) {
      const ssize_t got =
          fs_.ReadAt(temp_fd_, buffer.data(),
                     std::min<off_t>(size - at, static_cast<off_t>(buffer.size())), at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return got < 0 ? errno : EIO;
      size_t put = 0;
      const int error = WriteAllAt(fs_, fd, buffer.data(), static_cast<size_t>(got), at, &put);
      if (error != 0) return error;
      at += got;
    }
    if (fs_.Truncate(fd, size) != 0) return errno;
    if (kept_times != nullptr && fs_.SetTimes(fd, kept_times->times) != 0) return errno;
    if (fs_.Sync(fd) != 0) return errno;
    return 0;
  }

  const char* name_;  // as the user gave it, for messages
  FileSystem& fs_;
  std::string path_;    // links resolved
  std::string prefix_;  // the folder part of path_, up to its last slash; may be empty
  std::string base_;    // path_ after prefix_
  std::string folder_;  // prefix_, or "." when it is empty
  int folder_fd_ = -1;
  int old_fd_ = -1;
  int temp_fd_ = -1;
  std::string temp_name_;
  bool remove_temp_ = false;  // the temporary file exists and is ours to remove
  struct stat before_ = {};
  FLAC__Metadata_ChainStatus status_ = FLAC__METADATA_CHAIN_STATUS_OK;
};

}  // namespace

bool RewriteFile(const char* name, const FileTimes* kept_times, const NewFileWriter& write,
                 FLAC__Metadata_ChainStatus* failure, FileSystem& fs) {
  Rewrite rewrite(name, fs);
  const bool ok =
      rewrite.OpenOriginal() && rewrite.CreateTemporary() && rewrite.CopyOwnerModeAndAttributes() &&
      rewrite.WriteNewFile(write) && rewrite.SetTemporaryTimes(kept_times) &&
      rewrite.SyncTemporary() &&
      (rewrite.HasSeveralLinks() ? rewrite.CopyBack(kept_times) : rewrite.RenameIntoPlace());
  if (!ok) *failure = rewrite.status();
  return ok;
}
