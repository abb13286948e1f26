#include "common/tag_entry_writer.h"

#include <string>
#include <string_view>

#include "common/charset.h"

namespace {

// libFLAC keeps entries NUL-terminated, so the entry is also a C string.
const char* EntryText(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  return reinterpret_cast<const char*>(entry.entry);
}

// Writes text with a TAB after each of its line ends, then a line end.
void WriteContinued(std::string_view text, FILE* out) {
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    fwrite(text.data() + start, 1, end + 1 - start, out);
    fputc('\t', out);
  }
  fwrite(text.data() + start, 1, text.size() - start, out);
  fputc('\n', out);
}

}  // namespace

void TagEntryWriter(const char* prefix, const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                    bool raw, FILE* out) {
  if (entry.entry == nullptr) {
    fputc('\n', out);
    return;
  }
  if (prefix != nullptr) fprintf(out, "%s:", prefix);
  std::string text;
  if (raw || ConvertText("UTF-8", LocalCharset(), EntryText(entry), &text, '?') < 0) {
    fwrite(entry.entry, 1, entry.length, out);
  } else {
    fwrite(text.data(), 1, text.size(), out);
  }
  fputc('\n', out);
}

ExportLoss TagExportWriter(const FLAC__StreamMetadata_VorbisComment_Entry& entry, bool raw,
                           FILE* out) {
  if (entry.entry == nullptr) {
    fputc('\n', out);
    return ExportLoss::kNone;
  }
  const std::string_view stored(EntryText(entry), entry.length);
  const ExportLoss tab =
      !stored.empty() && stored[0] == '\t' ? ExportLoss::kLeadingTab : ExportLoss::kNone;
  std::string text;
  const int result = raw ? -1 : ConvertText("UTF-8", LocalCharset(), EntryText(entry), &text, '?');
  if (result < 0) {
    WriteContinued(stored, out);
    return tab;
  }
  WriteContinued(text, out);
  if (stored.find('\0') != std::string_view::npos) return ExportLoss::kNulByte;
  if (result == kConvertedInvalidBytes) return ExportLoss::kInvalidUtf8;
  if (result == kConvertedApproximately || (result == kCopiedAsAscii && text != stored)) {
    return ExportLoss::kApproximated;
  }
  return tab;
}
