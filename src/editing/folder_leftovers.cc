#include "editing/folder_leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "editing/journal.h"

namespace {

// Whether a change of the folder made after now could leave its change time
// as it is: when that time lies within the clock's grain of now. Inode times
// come from a clock that lags by up to a tick (at most 10 ms), cut to the file
// system's grain: a time with a fraction finer than a millisecond has a fine
// grain, else (whole seconds) it may be as coarse as 2 s.
bool TooRecent(const struct timespec& changed, const struct timespec& now) {
  const bool fine = changed.tv_nsec % 1000000 != 0;
  const long long margin_ns = fine ? 100000000LL : 3000000000LL;
  const long long changed_ns = changed.tv_sec * 1000000000LL + changed.tv_nsec;
  const long long now_ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  return changed_ns + margin_ns >= now_ns;
}

// The run's current folder: the one its last file was in.
class Listing {
 public:
  bool NoneNamed(const OpenFile& file) {
    if (file.fs != fs_ || file.folder != folder_) Start(file);
    if (given_up_) return false;
    ++seen_;
    if (seen_ < next_try_) return false;
    if (fd_ < 0 && !OpenFolder()) return false;
    struct stat now;
    if (fs_->Stat(fd_, &now) != 0) return GiveUp();
    if (now.st_dev != file.identity.st_dev) return false;  // a file system mounted on the file
    if (!listed_) {
      // A folder is listed once its files seen in a row would have cost as
      // much in lookups: about one for each 4 KB of the folder.
      if (now.st_size > static_cast<off_t>(seen_) * 4096) {
        next_try_ = seen_ + 1;
        return false;
      }
      if (!List()) return false;
      if (fs_->Stat(fd_, &now) != 0) return GiveUp();
    }
    if (now.st_ino != at_listing_.st_ino || !SameTime(now.st_ctim, at_listing_.st_ctim) ||
        !SameTime(now.st_mtim, at_listing_.st_mtim)) {
      return GiveUp();  // an entry came or went: by name from here on
    }
    return names_.empty() ||
           (names_.count(CopyBackName(file)) == 0 && names_.count(JournalName(file)) == 0);
  }

 private:
  void Start(const OpenFile& file) {
    Close();
    fs_ = file.fs;
    folder_ = file.folder;
    given_up_ = listed_ = false;
    seen_ = 0;
    next_try_ = 2;
    names_.clear();
  }

  void Close() {
    if (fd_ >= 0) fs_->Close(fd_);
    fd_ = -1;
  }

  bool GiveUp() {
    given_up_ = true;
    Close();
    names_.clear();
    return false;
  }

  // The folder, on a file system with user attributes (a folder of one
  // without them refuses to say whether it has the mark).
  bool OpenFolder() {
    fd_ = fs_->Open(AT_FDCWD, folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd_ < 0) return GiveUp();
    if (fs_->GetAttribute(fd_, kLeftoverMark, nullptr, 0) < 0 && errno != ENODATA) {
      return GiveUp();
    }
    return true;
  }

  // Reads the folder's names, the time taken before its status: a listing
  // begun within the clock's grain of the folder's last change is tried
  // again later.
  bool List() {
    struct timespec began;
    if (clock_gettime(CLOCK_REALTIME, &began) != 0) return GiveUp();
    if (fs_->Stat(fd_, &at_listing_) != 0) return GiveUp();
    if (TooRecent(at_listing_.st_ctim, began) || TooRecent(at_listing_.st_mtim, began)) {
      next_try_ = seen_ * 2;
      return false;
    }
    std::vector<std::string> names;
    if (fs_->ReadFolder(fd_, &names) != 0) return GiveUp();
    for (std::string& name : names) {
      if (name.find(".tagsmith-") != std::string::npos) names_.insert(std::move(name));
    }
    listed_ = true;
    return true;
  }

  FileSystem* fs_ = nullptr;
  std::string folder_;
  int fd_ = -1;
  unsigned seen_ = 0;      // files of the folder met in a row, this one too
  unsigned next_try_ = 2;  // the count of them at which to try to list it
  bool listed_ = false;
  bool given_up_ = false;
  struct stat at_listing_ = {};
  std::unordered_set<std::string> names_;  // the names of the leftover kinds
};

}  // namespace

bool NoLeftoverNamedBeside(const OpenFile& file) {
  // The system's own calls only: a test's file system may be gone by the
  // next session, the listing's descriptor with it. Neither is ever freed
  // (its descriptor stays open to the end, and no destructor runs at exit
  // while another thread may still edit).
  if (file.fs != &RealFileSystem()) return false;
  static std::mutex* const mutex = new std::mutex;
  static Listing* const listing = new Listing;
  const std::lock_guard<std::mutex> lock(*mutex);
  return listing->NoneNamed(file);
}
