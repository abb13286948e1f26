/*
 * Starts the program with fork and execve, its standard streams on pipes, then feeds and drains
 * those pipes in one poll loop. The BackgroundRun constructor does the first half and Finish the
 * second; RunTagsmith is simply one after the other. The two halves share the child's pid and the
 * parent's pipe ends, where -1 marks what is already reaped or closed.
 */
#include "support/run_tagsmith.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

unsigned UnprivilegedUid() {
  return 65534;
}

bool BecomeUnprivilegedUser() {
  // The order matters: groups and gid can only be dropped while still root, so setuid comes last.
  return setgroups(0, nullptr) == 0 && setgid(UnprivilegedUid()) == 0 &&
         setuid(UnprivilegedUid()) == 0;
}

RunResult RunTagsmith(const std::vector<std::string>& args, const RunOptions& options) {
  return BackgroundRun(args, options).Finish();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const RunOptions& options)
    : stdin_data_(options.stdin_data) {
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
  if (const char* tmp = getenv("TAGSMITH_TEST_TMP")) env["TMPDIR"] = tmp;
  for (const auto& [name, value] : options.env) env[name] = value;
  // An empty LC_ALL removes the variable instead of passing it on empty.
  if (auto it = env.find("LC_ALL"); it != env.end() && it->second.empty()) env.erase(it);

  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into env_strings, so they are taken only once that vector has stopped
  // growing.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings = {"tagsmith"};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const char* binary = options.binary.empty() ? TAGSMITH_BINARY : options.binary.c_str();
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec, so that a run started later does not hold this one's pipes
  // open (dup2 gives the child's copies without the flag).
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_pipe[0], 0);
    if (options.stdout_file.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      // Opened before the change of user and of folder, so a relative name counts from the test's
      // own folder. Setup failures in the child show up as exit statuses 123 to 127.
      const int fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(124);
    }
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    if (options.unprivileged && geteuid() == 0 && !BecomeUnprivilegedUser()) _exit(125);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.max_descriptors != 0) {
      const rlimit limit = {options.max_descriptors, options.max_descriptors};
      // Runs before the limit is lowered: setrlimit leaves open descriptors open, and the fallback
      // loop takes its upper bound from sysconf, which follows that limit.
      if (close_range(3, ~0u, 0) != 0) {
        for (long fd = 3; fd < sysconf(_SC_OPEN_MAX); ++fd) close(static_cast<int>(fd));
      }
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(123);
    }
    if (options.max_file_size != 0) {
      const rlimit limit = {options.max_file_size, options.max_file_size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    }
    // Left until last, so that no descriptor opened during the setup can take a freed number from
    // 0 to 2.
    for (int fd : options.closed_descriptors) close(fd);
    execve(binary, argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up the child's ends: while it held a write end of the output pipes
  // itself, Finish would never see end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // With a blocking write, a large input could stall the parent while the child waits for its own
  // output to be read.
  SetNonBlocking(in_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

BackgroundRun::~BackgroundRun() {
  // Finish sets pid_ to -1 after closing the pipes, so nothing is left to do here then.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  for (int fd : {in_fd_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

bool BackgroundRun::Ended() const {
  siginfo_t info = {};
  // WNOWAIT leaves the child to be reaped later. With WNOHANG, waitid also returns 0 when the
  // child is still running; si_pid then stays 0, hence the comparison.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

RunResult BackgroundRun::Finish() {
  RunResult result;
  size_t written = 0;
  // With nothing to feed, closing at once gives the program end of file on its input.
  if (stdin_data_.empty()) {
    close(in_fd_);
    in_fd_ = -1;
  }
  // Makes a write to a program that no longer reads fail with EPIPE instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  // Ends when both outputs reach end of file, even if input is left over; the input pipe is then
  // closed below.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd_ >= 0) fds[n++] = {in_fd_, POLLOUT, 0};
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd_) {
        const ssize_t w = write(in_fd_, stdin_data_.data() + written, stdin_data_.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Any error but a full pipe counts as everything written, so the close below handles it
        // too.
        if (w < 0 && errno != EAGAIN) written = stdin_data_.size();
        if (written == stdin_data_.size()) {
          close(in_fd_);
          in_fd_ = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == out_fd_ ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        close(fds[i].fd);
        (fds[i].fd == out_fd_ ? out_fd_ : err_fd_) = -1;
      }
    }
  }
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
  int wait_status = 0;
  waitpid(pid_, &wait_status, 0);
  pid_ = -1;
  // A program killed by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}
