/*
 * Converts the whole entry before any of it is written, so a failed conversion can still fall back
 * to the stored bytes.
 */
#include "tags/tag_entry_writer.h"

#include <string>

#include "tags/charset.h"

void TagEntryWriter(const char* prefix, const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                    bool raw, FILE* out) {
  if (entry.entry == nullptr) {
    fputc('\n', out);
    return;
  }
  if (prefix != nullptr) fprintf(out, "%s:", prefix);
  std::string text;
  // libFLAC keeps entries NUL-terminated, so the entry is also a C string.
  if (raw || ConvertText("UTF-8", LocalCharset(), reinterpret_cast<const char*>(entry.entry), &text,
                         '?') < 0) {
    // Written by length, since "%s" would stop at a NUL inside the entry.
    fwrite(entry.entry, 1, entry.length, out);
  } else {
    fwrite(text.data(), 1, text.size(), out);
  }
  fputc('\n', out);
}
