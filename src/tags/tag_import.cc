#include "tags/tag_import.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/command_options.h"
#include "common/diagnostics.h"
#include "common/field_spec.h"
#include "common/file_ptr.h"
#include "common/tag_entry_writer.h"
#include "tags/set_tag_field.h"

namespace {

// The longest line, without its newline, that an import file may hold (the
// export leaves out what would not fit).
constexpr size_t kMaxLineLength = kMaxTagLineLength;

// The most an entry may grow to through continuation lines: all that the
// length of a metadata block (24 bits) can count.
constexpr size_t kMaxEntryLength = (size_t{1} << 24) - 1;

// A line that begins with a TAB continues the entry before it: a field name
// holds no TAB, so no such line is an entry of its own.
bool IsContinuation(const std::string& line) {
  return !line.empty() && line[0] == '\t';
}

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

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Whether nothing but newlines is left in the stream. Reads them; when
// something else follows, the stream is left where it was found to be.
bool OnlyLineEndsFollow(FILE* in) {
  int c;
  while ((c = getc_unlocked(in)) == '\n') {
  }
  if (c == EOF) return !ferror(in);
  ungetc(c, in);
  return false;
}

// A carriage return before a newline stays part of the value, as the
// export writes it: a value may end in one. A file in which every line ends
// so was most likely written with CR LF line ends, and its every value got
// one: that is worth a warning.
class CrLfCount {
 public:
  void Count(const std::string& line) {
    ++lines_;
    if (!line.empty() && line.back() == '\r') ++ending_in_cr_;
  }
  void WarnWhenEveryLineHasOne(const char* import_name) const {
    if (lines_ == 0 || ending_in_cr_ != lines_) return;
    Diagnostic(
        "%s: WARNING: every line ends in a carriage return (CR LF line ends?); each was "
        "kept as the last character of its value\n",
        import_name);
  }

 private:
  unsigned long lines_ = 0;  // that end in a newline
  unsigned long ending_in_cr_ = 0;
};

}  // namespace

bool ImportTags(const char* file_name, FLAC__StreamMetadata* block, const char* import_name,
                bool* needs_write, bool raw) {
  if (import_name == nullptr || *import_name == '\0') {
    Diagnostic("%s: ERROR: empty import file name\n", file_name);
    return false;
  }
  FilePtr in(strcmp(import_name, "-") == 0 ? stdin : fopen(import_name, "r"));
  if (!in) {
    Diagnostic("%s: ERROR: can't open import file %s: %s\n", file_name, import_name,
               strerror(errno));
    return false;
  }
  // An entry is applied once the line after it shows that no continuation
  // follows, so that a multi-line value goes in whole.
  FieldSpec entry;
  bool have_entry = false;
  unsigned long entry_line = 0;  // where the entry begins
  std::string line;
  CrLfCount crlf;
  for (unsigned long number = 1;; ++number) {
    const LineRead read = ReadLine(in.get(), &line);
    const int read_error = errno;  // before the entry before it is applied
    // A byte-order mark, as editors on some systems write one, is no part
    // of the first name.
    if (number == 1 && read == LineRead::kLine && line.starts_with(kByteOrderMark)) {
      line.erase(0, sizeof kByteOrderMark - 1);
    }
    if (read == LineRead::kLine && !feof(in.get())) crlf.Count(line);
    const bool continues =
        (read == LineRead::kLine || read == LineRead::kTooLong) && IsContinuation(line);
    if (have_entry && !continues) {
      have_entry = false;
      entry.field_value_length = static_cast<uint32_t>(entry.field_value.size());
      const std::string place = std::string(import_name) + ": line " + std::to_string(entry_line);
      if (!SetTagField(file_name, block, entry, needs_write, raw, place.c_str())) return false;
    }
    switch (read) {
      case LineRead::kEnd:
        crlf.WarnWhenEveryLineHasOne(import_name);
        return true;
      case LineRead::kTooLong:
        Diagnostic("%s: ERROR: line %lu: line too long, aborting\n", import_name, number);
        return false;
      case LineRead::kError:
        Diagnostic("%s: ERROR: can't read import file %s at line %lu: %s\n", file_name, import_name,
                   number, strerror(read_error));
        return false;
      case LineRead::kLine:
        break;
    }
    // Empty lines at the end, after the last tag, as editors leave them,
    // are no tag; anywhere else an empty line is a malformed field.
    if (line.empty() && OnlyLineEndsFollow(in.get())) {
      crlf.WarnWhenEveryLineHasOne(import_name);
      return true;
    }
    // A NUL would silently cut the value short where it is stored.
    if (line.find('\0') != std::string::npos) {
      Diagnostic("%s: ERROR: line %lu: line contains a NUL byte, aborting\n", import_name, number);
      return false;
    }
    if (continues && have_entry) {
      if (entry.field.size() + line.size() > kMaxEntryLength) {
        Diagnostic("%s: ERROR: line %lu: tag too long for a metadata block, aborting\n",
                   import_name, number);
        return false;
      }
      // The TAB gives way to the line end that the export took out.
      line[0] = '\n';
      entry.field += line;
      entry.field_value += line;
      continue;
    }
    // The name ends in the first line (a line end is no name character), so
    // the first line alone tells whether the entry is well formed; a
    // continuation without an entry before it is not.
    const char* violation = "";
    if (!ParseFieldSpec(line, &entry, &violation)) {
      Diagnostic("%s: ERROR: line %lu: malformed vorbis comment field \"%s\",\n       %s\n",
                 import_name, number, line.c_str(), violation);
      return false;
    }
    entry.field_value_from_file = false;
    have_entry = true;
    entry_line = number;
  }
}
