#include "files/file_rewrite.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "files/open_file.h"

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

// Attributes of the security namespace go on after the data: a write takes
// security.capability away.
bool IsSecurityAttribute(const std::string& name) {
  return name.rfind("security.", 0) == 0;
}

// The inode flags (chattr's) a new file takes from the old one: those that
// say how the file is to be kept (no dump, no access times, synchronous
// writes, secure deletion, undeletion, compression, data journaling, no tail
// merging, no copy on write, no compression). Immutable and append-only
// files are not written at all; the others (extents, inline data) are the
// filesystem's own.
constexpr unsigned kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL |
                                   FS_NODUMP_FL | FS_NOATIME_FL | FS_JOURNAL_DATA_FL |
                                   FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

// Errors that say the filesystem has no inode flags (or not these).
bool NoFlagsHere(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

// A person who finds one left by a crash sees that it is ours and of which
// file.
std::string TemporaryName(const std::string& base) {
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
  std::string name = ShortBase(base) + kTemporaryMarker;
  for (unsigned char r : random) name.push_back(kLetters[r % (sizeof kLetters - 1)]);
  return name;
}

struct Attribute {
  std::string name;
  std::string value;
};

// One rewrite of a file an edit session holds open; closes what it opened and
// removes the temporary file unless it was renamed into place or must be kept.
class Rewrite {
 public:
  explicit Rewrite(const OpenFile& file) : file_(file), fs_(*file.fs) {}
  ~Rewrite() {
    if (temp_fd_ >= 0) fs_.Close(temp_fd_);
    // Until the new file takes the old one's place the old one is whole; a
    // temporary file the folder will not let go (append-only) is named, to
    // be removed by hand.
    if (remove_temp_ && fs_.Unlink(folder_fd_, temp_name_.c_str()) != 0 && errno != ENOENT) {
      const int error = errno;
      fflush(stdout);
      Diagnostic(
          "%s: ERROR: cannot remove the temporary file %s: %s; the file is unchanged and the "
          "temporary file can be removed\n",
          file_.name, TempPath().c_str(), strerror(error));
    }
    if (folder_fd_ >= 0) fs_.Close(folder_fd_);
  }
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  FLAC__Metadata_ChainStatus status() const { return status_; }

  // The folder takes the new file's name and is synced. One the user may
  // write and search but not read (mode 0733, say) still takes names, and is
  // then synced with its whole filesystem.
  bool OpenFolder() {
    folder_fd_ = fs_.Open(AT_FDCWD, file_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder_fd_ < 0 && errno == EACCES) {
      folder_fd_ = fs_.Open(AT_FDCWD, file_.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      folder_readable_ = false;
    }
    if (folder_fd_ >= 0) return true;
    return Fail(errno, FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE, "open the folder",
                file_.folder);
  }

  // What the new file must carry besides its bytes: the old file's extended
  // attributes, ACLs included. One the kernel refuses to read cannot be
  // carried, and the new bytes then go into the old inode instead.
  bool TakeAttributes() {
    std::vector<std::string> names;
    if (!ListAttributes(file_.fd, file_.path, &names)) return false;
    for (const std::string& name : names) {
      if (name == kLeftoverMark) continue;  // the old inode's own, while a write runs
      Attribute attribute{name, {}};
      bool readable = false;
      if (!ReadAttribute(file_.fd, file_.path, attribute.name, &attribute.value, &readable)) {
        return false;
      }
      if (readable) {
        attributes_.push_back(std::move(attribute));
      } else {
        keeps_identity_ = false;
      }
    }
    return true;
  }

  // Exclusively, so that no name planted in the folder is ever followed; then
  // at once rid of what the folder's default ACL gave it, before it holds a
  // byte that another user could read through those entries.
  bool CreateTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_name_ = TemporaryName(file_.base);
      temp_fd_ = fs_.Open(folder_fd_, temp_name_.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (temp_fd_ >= 0 || errno != EEXIST) break;
    }
    if (temp_fd_ < 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE,
                  "create a temporary file in", file_.folder);
    }
    remove_temp_ = true;
    std::vector<std::string> given;
    if (!ListAttributes(temp_fd_, TempPath(), &given)) return false;
    for (const std::string& name : given) {
      if (std::any_of(attributes_.begin(), attributes_.end(),
                      [&name](const Attribute& a) { return a.name == name; })) {
        continue;
      }
      if (fs_.RemoveAttribute(temp_fd_, name.c_str()) != 0 && !IsRefusal(errno) &&
          errno != ENODATA) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR,
                    ("remove the extended attribute " + name + " of").c_str(), TempPath());
      }
    }
    return true;
  }

  // While the new file is empty (compression and no copy on write take only
  // then): the old file's inode flags. Flags the new file cannot be given
  // (data journaling wants privilege) send the bytes into the old inode.
  bool CopyInodeFlags() {
    unsigned old_flags = 0, made = 0;
    if (fs_.GetFlags(file_.fd, &old_flags) != 0) {
      if (NoFlagsHere(errno)) return true;
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "read the inode flags of",
                  file_.path);
    }
    const unsigned wanted = old_flags & kCarriedFlags;
    if (fs_.GetFlags(temp_fd_, &made) != 0) {
      if (!NoFlagsHere(errno)) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "read the inode flags of",
                    TempPath());
      }
      if (wanted != 0) keeps_identity_ = false;
      return true;
    }
    // Flags the folder gave it that the old file lacks go too.
    const unsigned target = (made & ~kCarriedFlags) | wanted;
    if (target == made) return true;
    if (fs_.SetFlags(temp_fd_, target) != 0 && !IsRefusal(errno) && !NoFlagsHere(errno)) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "set the inode flags of",
                  TempPath());
    }
    if (fs_.GetFlags(temp_fd_, &made) != 0 || (made & kCarriedFlags) != wanted) {
      keeps_identity_ = false;
    }
    return true;
  }

  // Owner and group before the attributes (a change of owner clears the
  // set-id bits and may clear capabilities); an owner or group that cannot be
  // given sends the new bytes into the old inode instead.
  bool CopyOwnerAndAttributes() {
    const struct stat& old = file_.identity;
    if (fs_.ChangeOwner(temp_fd_, old.st_uid, old.st_gid) != 0) {
      // Not permitted: the group alone may be, for a member of it.
      if (errno != EPERM ||
          (fs_.ChangeOwner(temp_fd_, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "set the owner of", TempPath());
      }
      struct stat made;
      if (fs_.Stat(temp_fd_, &made) != 0) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "examine", TempPath());
      }
      if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) keeps_identity_ = false;
    }
    return SetAttributes(false);
  }

  bool WriteNewFile(const NewFileWriter& write) {
    Channel in{&fs_, file_.fd}, out{&fs_, temp_fd_};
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
    if (in.error != 0) {
      return Fail(in.error, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "read", file_.path);
    }
    status_ = status;
    return false;
  }

  // After the data, which would clear set-id bits and capabilities, and
  // before the sync. Bits the kernel will not give the new file (a set-group
  // bit for a group the process is not in) send the bytes into the old inode.
  bool CopyModeAndSecurityAttributes() {
    if (fs_.ChangeMode(temp_fd_, file_.mode) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "set the mode of", TempPath());
    }
    struct stat made;
    if (fs_.Stat(temp_fd_, &made) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "examine", TempPath());
    }
    if ((made.st_mode & 07777) != file_.mode) keeps_identity_ = false;
    return SetAttributes(true);
  }

  bool SetTemporaryTimes(const FileTimes* kept_times) {
    if (kept_times == nullptr || fs_.SetTimes(temp_fd_, kept_times->times) == 0) return true;
    return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "set the times of", TempPath());
  }

  bool SyncTemporary() {
    if (fs_.Sync(temp_fd_) == 0) return true;
    return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "sync", TempPath());
  }

  // A new file that is the old one in all but its bytes takes its place by a
  // rename, which the folder's sync makes last through a power cut. A file
  // with several hard links keeps its inode, and so does one whose owner,
  // group, mode bits or attributes the new file could not carry, or whose
  // folder refuses the rename (a sticky folder): the bytes are copied back.
  //
  // The last look before the point of no return: a file another program
  // changed while the new one was written (the audio copied) is left as that
  // program left it.
  //
  // With new_fd, the new file is locked before it has a name another edit
  // could open it by, and its descriptor stays open for the caller.
  bool PutInPlace(const FileTimes* kept_times, int* new_fd) {
    bool changed = false;
    if (!LastLookBeforeWriting(file_, IdentityCheck::kEverything, &changed)) {
      status_ = changed ? FLAC__METADATA_CHAIN_STATUS_OK : FLAC__METADATA_CHAIN_STATUS_READ_ERROR;
      return false;
    }
    if (file_.identity.st_nlink > 1 || !keeps_identity_) return CopyBack(kept_times);
    if (new_fd != nullptr && fs_.TryLock(temp_fd_) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "lock", TempPath());
    }
    if (fs_.Rename(folder_fd_, temp_name_.c_str(), file_.base.c_str()) != 0) {
      const int error = errno;
      if (error == EPERM || error == EACCES) return CopyBack(kept_times);
      fflush(stdout);
      Diagnostic("%s: ERROR: cannot rename %s to %s: %s\n", file_.name, TempPath().c_str(),
                 file_.path.c_str(), strerror(error));
      status_ = FLAC__METADATA_CHAIN_STATUS_RENAME_ERROR;
      return false;
    }
    remove_temp_ = false;
    if (!SyncFolder()) return false;
    if (!OldFileUntouched()) return false;
    if (new_fd != nullptr) {
      *new_fd = temp_fd_;
      temp_fd_ = -1;
    }
    return true;
  }

 private:
  // The complete new file must survive a crash under a name the next run
  // looks for (CopyBackName) before the old bytes are overwritten: its bytes,
  // then its name. Once the copy has begun it may be the only whole copy, and
  // it stays whatever happens.
  bool CopyBack(const FileTimes* kept_times) {
    const std::string kept_name = CopyBackName(file_);
    if (fs_.Rename(folder_fd_, temp_name_.c_str(), kept_name.c_str()) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_RENAME_ERROR, "rename", TempPath());
    }
    temp_name_ = kept_name;
    if (!SyncFolder()) return false;
    // So that a run that reaches the inode by another of its names, in
    // another folder, finds the copy too.
    bool marked = false;
    if (!MarkLeftover(file_, kept_name, &marked)) {
      status_ = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
      return false;
    }
    struct stat made;
    if (fs_.Stat(temp_fd_, &made) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "examine", TempPath());
    }
    // Room for the new size first, so that a full disk stops the copy before
    // it changes a byte.
    if (made.st_size > file_.identity.st_size && fs_.Reserve(file_.fd, made.st_size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "make room in", file_.path);
    }
    remove_temp_ = false;
    const int error = CopyInto(file_.fd, made.st_size, kept_times);
    if (error != 0) {
      fflush(stdout);
      Diagnostic(
          "%s: ERROR: cannot copy the new file back into %s: %s; the complete new file is %s\n",
          file_.name, file_.path.c_str(), strerror(error), TempPath().c_str());
      status_ = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
      return false;
    }
    if (fs_.Unlink(folder_fd_, temp_name_.c_str()) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_UNLINK_ERROR, "remove", TempPath());
    }
    if (!SyncFolder()) return false;
    if (marked && !UnmarkLeftover(file_)) {
      status_ = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
      return false;
    }
    return true;
  }

  std::string TempPath() const { return file_.prefix + temp_name_; }

  // A program that takes no lock may write the old file between the last
  // look and the rename, and its change then goes with the old inode. Its
  // size and modification time tell (the rename itself moves only its change
  // time): the run must not pass for one that lost nothing.
  bool OldFileUntouched() {
    struct stat old;
    if (fs_.Stat(file_.fd, &old) != 0) {
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR, "examine", file_.path);
    }
    if (old.st_size == file_.identity.st_size && SameTime(old.st_mtim, file_.identity.st_mtim)) {
      return true;
    }
    fflush(stdout);
    Diagnostic(
        "%s: ERROR: another program wrote to the file while it was being replaced; the file "
        "holds this edit, without that program's change\n",
        file_.name);
    status_ = FLAC__METADATA_CHAIN_STATUS_OK;  // reported
    return false;
  }

  bool Fail(int error, FLAC__Metadata_ChainStatus step, const char* what, const std::string& path) {
    status_ = step;
    return ReportFailure(file_, error, what, path);
  }

  // Makes the folder's changes last through a power cut.
  bool SyncFolder() {
    const int result = folder_readable_ ? fs_.Sync(folder_fd_) : fs_.SyncFileSystem(temp_fd_);
    if (result == 0) return true;
    return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR, "sync the folder", file_.folder);
  }

  // The old file's attributes of the security namespace or of the others.
  // One the new file refuses (and does not already hold) cannot be carried.
  bool SetAttributes(bool security) {
    std::string present;
    for (const Attribute& a : attributes_) {
      if (IsSecurityAttribute(a.name) != security) continue;
      if (fs_.SetAttribute(temp_fd_, a.name.c_str(), a.value.data(), a.value.size()) == 0) {
        continue;
      }
      if (!IsRefusal(errno)) {
        return Fail(errno, FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR,
                    ("set the extended attribute " + a.name + " of").c_str(), TempPath());
      }
      bool readable = false;
      if (!ReadAttribute(temp_fd_, TempPath(), a.name, &present, &readable)) return false;
      if (!readable || present != a.value) keeps_identity_ = false;
    }
    return true;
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

  // The value of the attribute of fd, the file at path, with *readable false
  // when the kernel refuses it or it went away meanwhile.
  bool ReadAttribute(int fd, const std::string& path, const std::string& attribute,
                     std::string* value, bool* readable) {
    for (;;) {
      ssize_t size = fs_.GetAttribute(fd, attribute.c_str(), nullptr, 0);
      if (size > 0) {
        value->resize(static_cast<size_t>(size));
        size = fs_.GetAttribute(fd, attribute.c_str(), value->data(), value->size());
      }
      if (size >= 0) {
        value->resize(static_cast<size_t>(size));
        *readable = true;
        return true;
      }
      if (errno == ERANGE) continue;  // it grew meanwhile
      if (IsRefusal(errno) || errno == ENODATA) return true;
      return Fail(errno, FLAC__METADATA_CHAIN_STATUS_READ_ERROR,
                  ("read the extended attribute " + attribute + " of").c_str(), path);
    }
  }

  // Copies the temporary file into fd, cuts fd to its size, gives it back
  // what the write took, its times, and syncs it; returns 0 or the error.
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
    if (const int error = GiveBackWhatAWriteTookSilently(file_); error != 0) return error;
    if (kept_times != nullptr && fs_.SetTimes(fd, kept_times->times) != 0) return errno;
    return fs_.Sync(fd) == 0 ? 0 : errno;
  }

  const OpenFile& file_;
  FileSystem& fs_;
  std::vector<Attribute> attributes_;
  int folder_fd_ = -1;
  bool folder_readable_ = true;
  int temp_fd_ = -1;
  std::string temp_name_;
  bool remove_temp_ = false;    // the temporary file exists and is ours to remove
  bool keeps_identity_ = true;  // the new file carries all the old one is besides its bytes
  FLAC__Metadata_ChainStatus status_ = FLAC__METADATA_CHAIN_STATUS_OK;
};

}  // namespace

bool RewriteFile(const OpenFile& file, const FileTimes* kept_times, const NewFileWriter& write,
                 FLAC__Metadata_ChainStatus* failure, int* new_fd) {
  if (new_fd != nullptr) *new_fd = -1;
  Rewrite rewrite(file);
  const bool ok = rewrite.OpenFolder() && rewrite.TakeAttributes() && rewrite.CreateTemporary() &&
                  rewrite.CopyInodeFlags() && rewrite.CopyOwnerAndAttributes() &&
                  rewrite.WriteNewFile(write) && rewrite.CopyModeAndSecurityAttributes() &&
                  rewrite.SetTemporaryTimes(kept_times) && rewrite.SyncTemporary() &&
                  rewrite.PutInPlace(kept_times, new_fd);
  if (!ok) *failure = rewrite.status();
  return ok;
}
