// A line on standard error that a run over many files keeps up to date:
// how many files are done of all, the time elapsed and an estimate of the
// time left. It is drawn only on a terminal: a log or a pipe never gets it.
//
//   ProgressLine progress(names.size(), "checked");
//   ... progress.Update(done); ...
//   progress.Clear();   // before anything else goes to the terminal
#ifndef TAGSMITH_COMMON_PROGRESS_LINE_H_
#define TAGSMITH_COMMON_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

// The text of the line: "<verb> <done> of <total> files, <elapsed> elapsed,
// <left> left" with the times as m:ss (h:mm:ss from an hour on); "left" is
// left out before the first file is done.
std::string ProgressText(const char* verb, size_t done, size_t total, double elapsed_seconds);

class ProgressLine {
 public:
  // Drawn on standard error when it is a terminal, through a stream of its
  // own on that descriptor: the line is none of the run's messages, which
  // go through the diagnostics channel (and with --json into the reports).
  ProgressLine(size_t total, const char* verb);
  // Drawn on out when shown is set (for tests).
  ProgressLine(size_t total, const char* verb, FILE* out, bool shown);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Redraws the line for done files, at most ten times a second (counted
  // from the last draw, a Clear() between or not) but always for the last
  // file. Not thread-safe: callers serialise their calls.
  void Update(size_t done);
  // Erases the line, so that other text can be written; an Update draws it
  // again once a tenth of a second has passed since it was last drawn.
  void Clear();
  bool shown() const { return shown_; }

 private:
  void Draw(size_t done);

  size_t total_;
  const char* verb_;
  FILE* out_;
  bool shown_;
  bool drawn_ = false;       // on the terminal now
  bool ever_drawn_ = false;  // drawn at least once
  bool owns_out_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

#endif  // TAGSMITH_COMMON_PROGRESS_LINE_H_
