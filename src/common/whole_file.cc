#include "common/whole_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <new>
#include <utility>

#include "common/fatal_error.h"
#include "common/file_ptr.h"

namespace {

// A pipe, a FIFO or a terminal gives its data once. A run that reads one for
// each of several FLAC files gives every file what the first read got,
// instead of an empty value to all but the first.
std::map<std::string, std::string>& StreamsRead() {
  static std::map<std::string, std::string> streams;
  return streams;
}

}  // namespace

WholeFileRead ReadWholeFile(const char* path, size_t max_size, std::string* contents) {
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size < 0) return WholeFileRead::kStatFailed;
  const auto reported = static_cast<unsigned long long>(st.st_size);
  if (S_ISREG(st.st_mode) && reported > max_size) return WholeFileRead::kTooLarge;
  const bool stream = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (stream) {
    const auto earlier = StreamsRead().find(path);
    if (earlier != StreamsRead().end()) {
      if (earlier->second.size() > max_size) return WholeFileRead::kTooLarge;
      *contents = earlier->second;
      return WholeFileRead::kRead;
    }
  }
  FilePtr file(fopen(path, "rb"));
  if (!file) return WholeFileRead::kOpenFailed;
  contents->clear();
  try {
    contents->reserve(static_cast<size_t>(reported < max_size ? reported : max_size));
    char buffer[65536];
    for (;;) {
      const size_t got = fread(buffer, 1, sizeof buffer, file.get());
      if (got > max_size - contents->size()) return WholeFileRead::kTooLarge;
      contents->append(buffer, got);
      if (got < sizeof buffer) break;
    }
  } catch (const std::bad_alloc&) {
    FatalError("out of memory reading file");
  }
  if (ferror(file.get())) return WholeFileRead::kReadFailed;
  if (stream) {
    try {
      StreamsRead().emplace(path, *contents);
    } catch (const std::bad_alloc&) {
      FatalError("out of memory reading file");
    }
  }
  return WholeFileRead::kRead;
}
