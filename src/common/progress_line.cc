#include "common/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kRedrawEvery(250);

// "m:ss", or "h:mm:ss" from an hour on.
void FormatDuration(double seconds, char* text, size_t size) {
  const auto whole = static_cast<unsigned long>(seconds + 0.5);
  if (whole >= 3600) {
    snprintf(text, size, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    snprintf(text, size, "%lu:%02lu", whole / 60, whole % 60);
  }
}

}  // namespace

ProgressLine::ProgressLine(size_t total, const char* what)
    : total_(total),
      what_(what),
      shown_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void ProgressLine::Done(size_t count) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_draw_ < kRedrawEvery && count < total_) return;
  last_draw_ = now;
  Draw(count);
}

void ProgressLine::Draw(size_t count) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char gone[32], left[32] = "?";
  FormatDuration(elapsed, gone, sizeof gone);
  if (count > 0 && count <= total_) {
    FormatDuration(elapsed * static_cast<double>(total_ - count) / static_cast<double>(count), left,
                   sizeof left);
  }
  // Back to the start of the line, and the rest of it erased: the line
  // replaces itself.
  fprintf(stderr, "\r%zu of %zu %s, %s elapsed, %s left\033[K", count, total_, what_, gone, left);
  fflush(stderr);
  drawn_ = true;
}

ProgressLine::~ProgressLine() {
  if (!drawn_) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
}
