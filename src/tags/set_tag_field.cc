/*
 * Turns one field specification into a Vorbis comment entry at the end of a metadata block, taking
 * the value either from the specification itself or from a file that it names. Both paths obtain
 * the text, convert it to UTF-8 unless raw, check that it is legal and append it last, so a
 * failure on the way leaves the block's entries as they were. Each failure is reported where it is
 * found, and callers only pass the false on. The caller's write flag is raised after a successful
 * append.
 */
#include "tags/set_tag_field.h"

#include <FLAC/metadata.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/charset.h"
#include "common/diagnostics.h"
#include "common/whole_file.h"
#include "tags/comment_list.h"

namespace {

// Larger values do not belong in a tag; a picture goes into a PICTURE block.
constexpr size_t kMaxValueFileSize = 1048575;

// The block gets a copy, so text may point into a local string of the caller. It must be
// NUL-terminated, since strlen decides how much is stored.
bool AppendCopy(const char* file_name, const std::string& place, FLAC__StreamMetadata* block,
                const char* text) {
  if (!AppendCommentCopy(block, text, strlen(text))) {
    Diagnostic("%s: ERROR: %smemory allocation failure\n", file_name, place.c_str());
    return false;
  }
  return true;
}

// Input that is not valid in the local character set is stored with "#"
// for each bad byte, as it always was; the user is told, since the text is
// then not what was given (a Latin-1 tag file read in a UTF-8 locale, say).
void WarnOfReplacedBytes(const char* file_name, const std::string& place, const char* field_name,
                         size_t replaced) {
  if (replaced == 0) return;
  // One bad byte reads "1 byte ... is not valid", three read "3 bytes ... are not valid". place is
  // empty or already ends in ": ".
  Diagnostic("%s: WARNING: %s%zu %s of the value of tag '%s' %s not valid in %s; stored as '#'\n",
             file_name, place.c_str(), replaced, replaced == 1 ? "byte" : "bytes", field_name,
             replaced == 1 ? "is" : "are", LocalCharset());
}

bool SetInlineField(const char* file_name, const std::string& place, FLAC__StreamMetadata* block,
                    const FieldSpec& spec, bool raw) {
  std::string converted;
  const char* text = spec.field.c_str();
  if (!raw) {
    size_t replaced = 0;
    // The whole NAME=VALUE text is converted, not the value alone. A negative result is a failure,
    // while replaced bytes only lead to the warning below.
    if (ConvertText(LocalCharset(), "UTF-8", text, &converted, '#', &replaced) < 0) {
      Diagnostic("%s: ERROR: %sconverting comment '%s' to UTF-8\n", file_name, place.c_str(), text);
      return false;
    }
    WarnOfReplacedBytes(file_name, place, spec.field_name.c_str(), replaced);
    // converted is declared outside this block because text points into it until the append.
    text = converted.c_str();
  }
  // This runs after the conversion because it must judge the bytes that will be stored. With raw
  // it is what stops a value such as "B=\xff".
  if (!FLAC__format_vorbiscomment_entry_is_legal(reinterpret_cast<const FLAC__byte*>(text),
                                                 static_cast<unsigned>(strlen(text)))) {
    Diagnostic("%s: ERROR: %stag value for '%s' is not valid UTF-8\n", file_name, place.c_str(),
               spec.field_name.c_str());
    return false;
  }
  return AppendCopy(file_name, place, block, text);
}

// Reads the whole value file. Returns false after reporting why.
bool ReadValueFile(const char* file_name, const char* path, const char* field_name,
                   std::string* contents) {
  switch (ReadWholeFile(path, kMaxValueFileSize, contents)) {
    case WholeFileRead::kRead:
      break;
    case WholeFileRead::kStatFailed:
      Diagnostic("%s: ERROR: can't open file '%s' for '%s' tag value\n", file_name, path,
                 field_name);
      return false;
    case WholeFileRead::kTooLarge:
      Diagnostic("%s: ERROR: file '%s' for '%s' tag value is too large\n", file_name, path,
                 field_name);
      return false;
    case WholeFileRead::kOpenFailed:
    case WholeFileRead::kReadFailed:
      Diagnostic("%s: ERROR: while reading file '%s' for '%s' tag value: %s\n", file_name, path,
                 field_name, strerror(errno));
      return false;
  }
  // strlen stops at the first NUL: the bytes "ab", NUL, "c" give 2 against a size of 4. The later
  // steps take the value as a C string and would drop the rest.
  if (strlen(contents->c_str()) != contents->size()) {
    Diagnostic("%s: ERROR: file '%s' for '%s' tag value has embedded NULs\n", file_name, path,
               field_name);
    return false;
  }
  return true;
}

// Here field_value is the path, and only the file's contents are converted; the name is used as
// given.
bool SetFieldFromFile(const char* file_name, FLAC__StreamMetadata* block, const FieldSpec& spec,
                      bool raw) {
  const char* path = spec.field_value.c_str();
  const char* field_name = spec.field_name.c_str();
  std::string value;
  if (!ReadValueFile(file_name, path, field_name, &value)) return false;
  if (!raw) {
    std::string converted;
    size_t replaced = 0;
    if (ConvertText(LocalCharset(), "UTF-8", value.c_str(), &converted, '#', &replaced) < 0) {
      Diagnostic("%s: ERROR: converting file '%s' contents to UTF-8 for tag value\n", file_name,
                 path);
      return false;
    }
    // ImportTags clears field_value_from_file, so there is no import line to name here.
    WarnOfReplacedBytes(file_name, "", field_name, replaced);
    value = std::move(converted);
  }
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  // Joins name and value into a newly allocated entry, which belongs to this function until
  // AppendCommentEntry succeeds.
  if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, field_name,
                                                                      value.c_str())) {
    Diagnostic("%s: ERROR: file '%s' for '%s' tag value is not valid UTF-8\n", file_name, path,
               field_name);
    return false;
  }
  if (!AppendCommentEntry(block, entry)) {
    free(entry.entry);  // still ours when the append failed
    Diagnostic("%s: ERROR: memory allocation failure\n", file_name);
    return false;
  }
  return true;
}

}  // namespace

bool SetTagField(const char* file_name, FLAC__StreamMetadata* block, const FieldSpec& spec,
                 bool* needs_write, bool raw, const char* place) {
  const std::string where = place != nullptr ? std::string(place) + ": " : "";
  const bool ok = spec.field_value_from_file ? SetFieldFromFile(file_name, block, spec, raw)
                                             : SetInlineField(file_name, where, block, spec, raw);
  // The flag is left alone on failure, so a change noted by an earlier operation stays noted.
  if (ok) *needs_write = true;
  return ok;
}
