#include "driver/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "common/diagnostics.h"
#include "files/open_file.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Closes its descriptor at the end of the scope. A negative value, from a failed open, is held but
// not closed; copying is barred because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class Walk {
 public:
  Walk(std::vector<FoundFile>* found, size_t* folder_links)
      : found_(found), folder_links_(folder_links) {}

  // Reads the folder open on fd (shown as path) and everything below it.
  bool Folder(int fd, const std::string& path);
  // Records the folder and returns true only the first time its device and inode pair is seen.
  bool FirstVisit(const struct stat& st) { return visited_.emplace(st.st_dev, st.st_ino).second; }

 private:
  std::vector<FoundFile>* found_;
  size_t* folder_links_;
  // Two ways into one folder without a link (a bind mount) are still one.
  std::set<std::pair<dev_t, ino_t>> visited_;
};

bool Report(const std::string& path, int error) {
  fflush(stdout);
  Diagnostic("%s: ERROR: cannot read folder (%s)\n", path.c_str(), strerror(error));
  return false;
}

bool Walk::Folder(int fd, const std::string& path) {
  // fdopendir takes the descriptor it is given; fd stays ours for openat.
  const int listing_fd = dup(fd);
  if (listing_fd < 0) return Report(path, errno);
  DirPtr dir(fdopendir(listing_fd));
  if (!dir) {
    const int error = errno;
    close(listing_fd);
    return Report(path, error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const struct dirent* entry = readdir(dir.get())) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) return Report(path, errno);
  dir.reset();
  // In byte order, so that of two ways to one folder the same one is taken
  // every time.
  std::sort(names.begin(), names.end());

  const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  for (const std::string& name : names) {
    const std::string full = prefix + name;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
    if (S_ISLNK(st.st_mode)) {
      // A link is taken as what it leads to: a file by the rule for names
      // (the link's), a folder not at all, however it is named.
      if (fstatat(fd, name.c_str(), &st, 0) != 0) continue;  // dangling
      if (S_ISDIR(st.st_mode)) {
        ++*folder_links_;
        continue;
      }
    }
    if (S_ISREG(st.st_mode)) {
      if (IsAudioFileName(name)) found_->push_back({full, path, st.st_dev, st.st_ino});
      continue;
    }
    if (!S_ISDIR(st.st_mode) || !FirstVisit(st)) continue;
    const Descriptor sub(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sub.get() < 0) return Report(full, errno);
    struct stat opened;
    // Replaced by something else between the look and the open: not the
    // folder that was checked, so it is left alone.
    if (fstat(sub.get(), &opened) != 0 || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
      continue;
    }
    if (!Folder(sub.get(), full)) return false;
  }
  return true;
}

}  // namespace

bool IsAudioFileName(const std::string& name) {
  return name.ends_with(".flac") || IsOggFlacName(name);
}

bool WalkFolder(const std::string& root, std::vector<FoundFile>* files, size_t* folder_links) {
  const Descriptor fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Report(root, errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return Report(root, errno);
  std::vector<FoundFile> found;
  size_t links = 0;
  Walk walk(&found, &links);
  walk.FirstVisit(st);
  if (!walk.Folder(fd.get(), root)) return false;
  *folder_links += links;
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  files->insert(files->end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
  return true;
}
