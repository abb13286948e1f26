// What the benchmarks that time whole runs of a program share.
#ifndef TAGSMITH_BENCH_BENCH_TIMING_H_
#define TAGSMITH_BENCH_BENCH_TIMING_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

inline double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The median of the times of `runs` calls of run, or a negative value once a
// call returned one (a run that failed), without the calls left.
inline double MedianOfRuns(int runs, const std::function<double()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double seconds = run();
    if (seconds < 0) return -1;
    times.push_back(seconds);
  }
  return Median(times);
}

// Starts the program with the arguments (standard output to /dev/null, the
// environment only PATH and LC_ALL=C and the NAME=VALUE entries of env;
// standard error to /dev/null too when quiet) and waits for it. Returns the
// time it took, or a negative value when it failed; with peak_kb, its peak
// resident size in kB goes there.
//
// The child is forked, not spawned: a spawned child shares this process's
// memory until it runs the program, and the kernel then counts this
// process's own peak as the child's, so that any figure below it would be
// hidden. A forked child starts from a copy of only what this process holds
// at the moment, which the benchmarks keep small.
inline double TimeRun(const char* program, std::vector<std::string> args, long* peak_kb = nullptr,
                      std::vector<std::string> env = {}, bool quiet = false) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  env.insert(env.begin(), {"PATH=/usr/bin:/bin", "LC_ALL=C"});
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || (quiet && dup2(null, 2) < 0)) _exit(127);
    execve(program, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (peak_kb != nullptr) *peak_kb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

#endif  // TAGSMITH_BENCH_BENCH_TIMING_H_
