#include "common/tag_entry_writer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/charset.h"
#include "common/field_spec.h"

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

// Converts the entry to the local character set unless raw; returns the
// conversion's result, negative when the stored bytes are to be written.
int ExportText(const FLAC__StreamMetadata_VorbisComment_Entry& entry, bool raw,
               std::string* converted) {
  return raw ? -1 : ConvertText("UTF-8", LocalCharset(), EntryText(entry), converted, '?');
}

ExportLoss LossOf(std::string_view stored, const std::string& converted, int result) {
  const ExportLoss tab =
      !stored.empty() && stored[0] == '\t' ? ExportLoss::kLeadingTab : ExportLoss::kNone;
  if (result < 0) return tab;
  if (stored.find('\0') != std::string_view::npos) return ExportLoss::kNulByte;
  if (result == kConvertedInvalidBytes) return ExportLoss::kInvalidUtf8;
  if (result == kConvertedApproximately || (result == kCopiedAsAscii && converted != stored)) {
    return ExportLoss::kApproximated;
  }
  return tab;
}

// Whether the import would refuse the lines that text is written as (a first
// line, then one line with a TAB in front for each line end), and why.
ExportLoss ImportRefusal(std::string_view stored, std::string_view text, bool raw) {
  const size_t first_end = std::min(text.find('\n'), text.size());
  const std::string_view first = text.substr(0, first_end);
  // A line that begins with a TAB is read back as a continuation of the
  // entry before it (or, with none, refused): the entry would not come back.
  if (!first.empty() && first[0] == '\t') return ExportLoss::kRefusedLeadingTab;
  const size_t equals = first.find('=');
  const char* violation = "";
  if (equals == std::string_view::npos || equals == 0 ||
      !ParseFieldName(std::string(first.substr(0, equals)), &violation)) {
    return ExportLoss::kRefusedMalformed;
  }
  if (first.size() > kMaxTagLineLength) return ExportLoss::kRefusedLongLine;
  for (size_t start = first_end + 1; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (1 + (end - start) > kMaxTagLineLength) return ExportLoss::kRefusedLongLine;
    start = end + 1;
  }
  if (raw) {
    // What the import takes in is checked as --set-tag checks it.
    if (stored.find('\0') != std::string_view::npos) return ExportLoss::kRefusedNulByte;
    const size_t equals = stored.find('=');
    const std::string value(stored.substr(equals + 1));
    if (!FLAC__format_vorbiscomment_entry_value_is_legal(
            reinterpret_cast<const FLAC__byte*>(value.data()),
            static_cast<unsigned>(value.size()))) {
      return ExportLoss::kRefusedInvalidUtf8;
    }
  }
  return ExportLoss::kNone;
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
  if (ExportText(entry, raw, &text) < 0) {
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
  std::string converted;
  const int result = ExportText(entry, raw, &converted);
  const std::string_view stored(EntryText(entry), entry.length);
  WriteContinued(result < 0 ? stored : std::string_view(converted), out);
  return LossOf(stored, converted, result);
}

ExportLoss ExportTagEntry(const FLAC__StreamMetadata_VorbisComment_Entry& entry, bool raw,
                          FILE* out) {
  if (entry.entry == nullptr || entry.length == 0) return ExportLoss::kRefusedMalformed;
  std::string converted;
  const int result = ExportText(entry, raw, &converted);
  const std::string_view stored(EntryText(entry), entry.length);
  const std::string_view text = result < 0 ? stored : std::string_view(converted);
  const ExportLoss refusal = ImportRefusal(stored, text, raw);
  if (refusal != ExportLoss::kNone) return refusal;
  WriteContinued(text, out);
  return LossOf(stored, converted, result);
}
