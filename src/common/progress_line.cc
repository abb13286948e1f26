#include "common/progress_line.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdint>

namespace {

std::string Duration(double seconds) {
  // Rounds to the nearest second, a negative time counting as 0: 59.6 gives 60 and so "1:00".
  const auto s = static_cast<uint64_t>(seconds < 0 ? 0 : seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", s / 3600,
             static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
  } else {
    snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(s / 60),
             static_cast<unsigned>(s % 60));
  }
  return text;
}

}  // namespace

std::string ProgressText(const char* verb, size_t done, size_t total, double elapsed_seconds) {
  std::string text = std::string(verb) + " " + std::to_string(done) + " of " +
                     std::to_string(total) + " files, " + Duration(elapsed_seconds) + " elapsed";
  // The files left are taken to need the average time of those done. The test keeps 0 out of the
  // divisor and the unsigned total - done from wrapping.
  if (done > 0 && done <= total) {
    const double left =
        elapsed_seconds * static_cast<double>(total - done) / static_cast<double>(done);
    text += ", " + Duration(left) + " left";
  }
  return text;
}

ProgressLine::ProgressLine(size_t total, const char* verb)
    : ProgressLine(total, verb, nullptr, isatty(STDERR_FILENO) == 1) {
  if (!shown_) return;
  // A duplicate, so that the fclose in the destructor leaves standard error itself open.
  const int fd = dup(STDERR_FILENO);
  out_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (out_ == nullptr) {
    if (fd >= 0) close(fd);
    shown_ = false;  // no line rather than one in the messages
    return;
  }
  owns_out_ = true;
}

ProgressLine::ProgressLine(size_t total, const char* verb, FILE* out, bool shown)
    : total_(total),
      verb_(verb),
      out_(out),
      shown_(shown),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

ProgressLine::~ProgressLine() {
  Clear();
  if (owns_out_) fclose(out_);
}

void ProgressLine::Update(size_t done) {
  if (!shown_) return;
  // The limit runs from the last time the line was drawn, whether or not it
  // was erased since: a run that clears it before each file redraws it at
  // most ten times a second too.
  const auto now = std::chrono::steady_clock::now();
  if (ever_drawn_ && done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  ever_drawn_ = true;
  Draw(done);
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  // Back to the start of the line and erase to its end.
  fputs("\r\033[K", out_);
  fflush(out_);
  drawn_ = false;
}

void ProgressLine::Draw(size_t done) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  fprintf(out_, "\r%s\033[K", ProgressText(verb_, done, total_, elapsed).c_str());
  fflush(out_);
  drawn_ = true;
}
