// Runs the built tagsmith binary as a user would and captures what it did.
#ifndef TAGSMITH_TESTS_SUPPORT_RUN_TAGSMITH_H_
#define TAGSMITH_TESTS_SUPPORT_RUN_TAGSMITH_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; 128 + signal number when killed by a signal
};

struct RunOptions {
  // The environment is exactly PATH, LC_ALL=C and these (a value here
  // replaces the default; set LC_ALL to "" to drop it), so output never
  // depends on the caller's locale or variables.
  std::map<std::string, std::string> env;
  std::string stdin_data;
  std::string cwd;  // empty: the test's own working folder
  // When set, standard output goes to this file (say /dev/full) instead of
  // being captured.
  std::string stdout_file;
  // Run as an unprivileged user (nobody) when the tests run as root, so that
  // permission checks apply as they do for the program's users. That user
  // must be able to reach the binary and the files: see UnprivilegedDir.
  bool unprivileged = false;
  // The program to run; empty: the one just built.
  std::string binary;
  // When set, the program starts with no descriptors but 0 to 2 and may
  // have at most this many open (RLIMIT_NOFILE), as under `ulimit -n`.
  unsigned max_descriptors = 0;
  // When set, the largest file the program may write, in bytes
  // (RLIMIT_FSIZE), as under `ulimit -f`.
  unsigned long max_file_size = 0;
  // Standard descriptors (0, 1, 2) the program starts with closed, as a
  // command started with `>&-` or `2>&-` does.
  std::vector<int> closed_descriptors;
};

// The uid the program runs as with RunOptions::unprivileged.
unsigned UnprivilegedUid();

// In a child process running as root: drops every group and becomes
// UnprivilegedUid() for good. False when a step fails.
bool BecomeUnprivilegedUser();

// Runs tagsmith with argv[0] "tagsmith" and the given arguments.
RunResult RunTagsmith(const std::vector<std::string>& args, const RunOptions& options = {});

// The lines of a run's output, without their line ends; text after the last
// line end is a line too.
std::vector<std::string> Lines(const std::string& text);

// A run of tagsmith that goes on while the test does something else (holds a
// FIFO the run reads, starts a second run, sends it a signal), started as
// RunTagsmith starts it:
//
//   BackgroundRun first({"--set-tag-from-file=X=fifo", "a.flac"}, options);
//   ...
//   const RunResult r = first.Finish();
//
// Its output is read only in Finish(), so a run that writes more than a pipe
// holds (64 KB) waits until then.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const RunOptions& options = {});
  // A run not finished is killed (SIGKILL) and reaped.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return pid_; }
  // True once the program has ended; it stays a zombie, so pid() names it,
  // until Finish().
  bool Ended() const;
  // Feeds the standard input, reads both outputs until the program ends,
  // reaps it and returns what it did. Call it once.
  RunResult Finish();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string stdin_data_;
};

#endif  // TAGSMITH_TESTS_SUPPORT_RUN_TAGSMITH_H_
