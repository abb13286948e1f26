#include "tags/tag_import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/command_options.h"
#include "common/field_spec.h"
#include "common/file_ptr.h"
#include "tags/set_tag_field.h"

namespace {

// The longest line, without its newline, that an import file may hold.
constexpr size_t kMaxLineLength = 65534;

enum class LineRead { kLine, kEnd, kTooLong, kError };

// Reads one line without its newline. A last line without a newline is a line
// like any other; the end of the stream right after a newline is kEnd.
LineRead ReadLine(FILE* in, std::string* line) {
  line->clear();
  int c;
  while ((c = getc_unlocked(in)) != EOF) {
    if (c == '\n') return LineRead::kLine;
    if (line->size() == kMaxLineLength) return LineRead::kTooLong;
    line->push_back(static_cast<char>(c));
  }
  if (ferror(in)) return LineRead::kError;
  return line->empty() ? LineRead::kEnd : LineRead::kLine;
}

}  // namespace

bool ImportTags(const char* file_name, FLAC__StreamMetadata* block, const char* import_name,
                bool* needs_write, bool raw) {
  if (import_name == nullptr || *import_name == '\0') {
    fprintf(stderr, "%s: ERROR: empty import file name\n", file_name);
    return false;
  }
  FilePtr in(strcmp(import_name, "-") == 0 ? stdin : fopen(import_name, "r"));
  if (!in) {
    fprintf(stderr, "%s: ERROR: can't open import file %s: %s\n", file_name, import_name,
            strerror(errno));
    return false;
  }
  std::string line;
  while (true) {
    switch (ReadLine(in.get(), &line)) {
      case LineRead::kEnd:
        return true;
      case LineRead::kTooLong:
        fprintf(stderr, "%s: ERROR: line too long, aborting\n", import_name);
        return false;
      case LineRead::kError:
        fprintf(stderr, "%s: ERROR: can't read import file %s: %s\n", file_name, import_name,
                strerror(errno));
        return false;
      case LineRead::kLine:
        break;
    }
    // A NUL would silently cut the value short where it is stored.
    if (line.find('\0') != std::string::npos) {
      fprintf(stderr, "%s: ERROR: line contains a NUL byte, aborting\n", import_name);
      return false;
    }
    FieldSpec spec;
    const char* violation = "";
    if (!ParseFieldSpec(line, &spec, &violation)) {
      fprintf(stderr, "%s: ERROR: malformed vorbis comment field \"%s\",\n       %s\n", import_name,
              line.c_str(), violation);
      return false;
    }
    spec.field_value_from_file = false;
    if (!SetTagField(file_name, block, spec, needs_write, raw)) return false;
  }
}
