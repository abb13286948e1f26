// The progress line on a terminal, end to end: the program runs with its
// standard error on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

struct TerminalRun {
  std::string terminal;  // what the program wrote to its standard error
  double seconds = 0;
  int status = -1;
};

// Runs tagsmith with standard error on a new pseudo-terminal, standard output
// to /dev/null.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string binary = TAGSMITH_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  TerminalRun run;
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.terminal.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed the terminal
    }
  }
  close(master);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Over thousands of small files, each of which clears the line before its
// own output, the line is still drawn at most ten times a second, and the
// last count always comes.
TEST(ProgressCliTest, RedrawsAtMostTenTimesASecond) {
  TempDir dir;
  const std::string first = dir.File("0.flac");
  ASSERT_TRUE(MakeFlacFile(first));
  const std::string bytes = ReadFile(first);
  std::vector<std::string> args = {"--show-tag=TITLE"};
  for (int i = 0; i < 3000; ++i) {
    const std::string name = dir.File(std::to_string(i) + ".flac");
    if (i > 0) WriteFile(name, bytes);
    args.push_back(name);
  }
  const TerminalRun run = RunOnTerminal(args);
  EXPECT_EQ(run.status, 0);
  const size_t redraws = Count(run.terminal, "processed ");
  EXPECT_GE(redraws, 1u);
  EXPECT_LE(static_cast<double>(redraws), 10 * run.seconds + 2) << run.seconds << " s";
  EXPECT_NE(run.terminal.find("processed 3000 of 3000 files"), std::string::npos);
}

}  // namespace
