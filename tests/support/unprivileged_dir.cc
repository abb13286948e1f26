#include "support/unprivileged_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace {

// What keeps the unprivileged user from entering `folder` and running
// `binary`, or "" when nothing does. A child process becomes that user and
// tries, so that every folder on the way, the mount options (noexec) and any
// security module have their say.
std::string Obstacle(const std::string& folder, const std::string& binary) {
  // The child reports the step that failed and its errno.
  struct Failure {
    char step;
    int error;
  };
  int report[2];
  if (pipe(report) != 0) return std::string("pipe: ") + strerror(errno);
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return std::string("fork: ") + strerror(error);
  }
  if (pid == 0) {
    close(report[0]);
    auto fail = [&](char step) {
      const Failure failure{step, errno};
      _exit(write(report[1], &failure, sizeof failure) == sizeof failure ? 1 : 2);
    };
    if (geteuid() == 0 && !BecomeUnprivilegedUser()) fail('u');
    if (access(folder.c_str(), R_OK | X_OK) != 0) fail('f');
    if (access(binary.c_str(), X_OK) != 0) fail('b');
    _exit(0);
  }
  close(report[1]);
  Failure failure{};
  const bool reported = read(report[0], &failure, sizeof failure) == sizeof failure;
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  const std::string user = "user " + std::to_string(UnprivilegedUid());
  if (!reported) return "the check as " + user + " did not finish";
  const std::string reason = strerror(failure.error);
  switch (failure.step) {
    case 'u':
      return "cannot become " + user + ": " + reason;
    case 'f':
      return user + " cannot enter it: " + reason;
    default:
      return user + " cannot run a program there: " + reason;
  }
}

// Gives a new folder mode 0755 and a copy of the binary in bin/, then checks
// that the unprivileged user can use both. Returns what went wrong, or "".
std::string Furnish(const std::string& folder, const std::string& binary) {
  const std::string bin = folder + "/bin";
  if (chmod(folder.c_str(), 0755) != 0 || mkdir(bin.c_str(), 0755) != 0 ||
      chmod(bin.c_str(), 0755) != 0)
    return strerror(errno);
  std::error_code error;
  std::filesystem::copy_file(TAGSMITH_BINARY, binary, error);
  if (error) return "cannot copy the program: " + error.message();
  if (chmod(binary.c_str(), 0755) != 0) return strerror(errno);
  return Obstacle(folder, binary);
}

// Candidates for the folder, each once: $TMPDIR, then the usual places.
std::vector<std::string> TemporaryFolders() {
  std::vector<std::string> roots;
  if (const char* tmpdir = getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/')
    roots.push_back(tmpdir);
  for (const char* usual : {"/tmp", "/var/tmp"}) {
    if (roots.empty() || roots.front() != usual) roots.push_back(usual);
  }
  return roots;
}

}  // namespace

UnprivilegedDir::UnprivilegedDir() {
  std::string reasons;
  for (const std::string& root : TemporaryFolders()) {
    std::string folder = root + "/tagsmith-user-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      reasons += "; " + root + ": " + strerror(errno);
      continue;
    }
    const std::string binary = folder + "/bin/tagsmith";
    if (const std::string problem = Furnish(folder, binary); !problem.empty()) {
      reasons += "; " + folder + ": " + problem;
      RemoveFolder(folder);
      continue;
    }
    path_ = folder;
    binary_ = binary;
    return;
  }
  why_unusable_ = "no folder the unprivileged user can reach (" + reasons.substr(2) + ")";
}

UnprivilegedDir::~UnprivilegedDir() {
  if (!path_.empty()) RemoveFolder(path_);
}

std::string UnprivilegedDir::File(const std::string& name) const {
  return path_ + "/" + name;
}

RunOptions UnprivilegedDir::Options() const {
  RunOptions options;
  options.unprivileged = true;
  options.binary = binary_;
  options.cwd = path_;
  options.env["TMPDIR"] = path_;
  return options;
}
