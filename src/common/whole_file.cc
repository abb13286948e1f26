#include "common/whole_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "common/fatal_error.h"
#include "common/file_ptr.h"

WholeFileRead ReadWholeFile(const char* path, size_t max_size, std::string* contents) {
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size < 0) return WholeFileRead::kStatFailed;
  const auto reported = static_cast<unsigned long long>(st.st_size);
  if (S_ISREG(st.st_mode) && reported > max_size) return WholeFileRead::kTooLarge;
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
  return ferror(file.get()) ? WholeFileRead::kReadFailed : WholeFileRead::kRead;
}
