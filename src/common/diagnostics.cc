/*
 * Formats each message, writes it to standard error and, while keeping is on, splits the same
 * bytes into lines for a list the caller owns. The public writers all end in Write, which shares
 * one Channel with the two Keep functions under its mutex. A line may span several calls, so its
 * unfinished part waits in the channel.
 */
#include "common/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

struct Channel {
  std::mutex mutex;
  bool keeping = false;
  std::vector<std::string>* lines = nullptr;
  std::string line;  // the line being kept, so far
};

Channel& TheChannel() {
  static Channel channel;
  return channel;
}

// Call with the mutex held. Without a list the line is dropped.
void FinishLine(Channel& channel) {
  if (channel.lines != nullptr) channel.lines->push_back(std::move(channel.line));
  channel.line.clear();
}

void Write(std::string_view text) {
  Channel& channel = TheChannel();
  const std::lock_guard<std::mutex> lock(channel.mutex);
  // The only write to standard error of the program.
  const size_t written = fwrite(text.data(), 1, text.size(), stderr);
  if (!channel.keeping) return;
  // Keeps only the bytes fwrite took: "a\nb" finishes "a" and leaves "b" for the next call.
  for (size_t i = 0; i < written; ++i) {
    if (text[i] == '\n') {
      FinishLine(channel);
    } else {
      channel.line.push_back(text[i]);
    }
  }
}

}  // namespace

void DiagnosticV(const char* format, va_list args) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // The NUL needs a byte too: 511 characters fit, 512 take the second pass.
  if (static_cast<size_t>(length) < sizeof small) {
    va_end(again);
    Write(std::string_view(small, static_cast<size_t>(length)));
    return;
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<size_t>(length));
  Write(text);
}

void Diagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DiagnosticV(format, args);
  va_end(args);
}

void DiagnosticText(std::string_view text) {
  Write(text);
}

void KeepDiagnostics(bool on) {
  Channel& channel = TheChannel();
  const std::lock_guard<std::mutex> lock(channel.mutex);
  if (!on && !channel.line.empty()) FinishLine(channel);
  channel.keeping = on;
}

void KeepDiagnosticLinesIn(std::vector<std::string>* lines) {
  Channel& channel = TheChannel();
  const std::lock_guard<std::mutex> lock(channel.mutex);
  // Must come before the switch, or the begun line would land in the new list.
  if (!channel.line.empty()) FinishLine(channel);
  channel.lines = lines;
}
