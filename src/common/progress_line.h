// A progress line on standard error for a long run: how much is done of all,
// the time gone and the time left. Shown only when standard error is a
// terminal, so that logs, pipes and tests see nothing of it.
#ifndef TAGSMITH_COMMON_PROGRESS_LINE_H_
#define TAGSMITH_COMMON_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>

class ProgressLine {
 public:
  // total: how many of what (say "files") the run does.
  explicit ProgressLine(size_t total, const char* what);
  // count of total are done; redraws the line at most a few times a second.
  void Done(size_t count);
  // Clears the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void Draw(size_t count);

  size_t total_;
  const char* what_;
  bool shown_;  // standard error is a terminal
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

#endif  // TAGSMITH_COMMON_PROGRESS_LINE_H_
