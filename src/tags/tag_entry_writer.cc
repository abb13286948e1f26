// Placeholder until character set conversion lands: writes the raw bytes.
#include "tags/tag_entry_writer.h"

void TagEntryWriter(const char* prefix, const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                    bool, FILE* out) {
  if (entry.entry == nullptr) {
    fputc('\n', out);
    return;
  }
  if (prefix != nullptr) fprintf(out, "%s:", prefix);
  fwrite(entry.entry, 1, entry.length, out);
  fputc('\n', out);
}
