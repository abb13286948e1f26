#ifndef TAGSMITH_COMMON_TAG_ENTRY_WRITER_H_
#define TAGSMITH_COMMON_TAG_ENTRY_WRITER_H_

#include <FLAC/format.h>

#include <cstddef>
#include <cstdio>

// Writes one Vorbis comment entry as one line: "prefix:" when prefix is not
// null, then the entry (converted from UTF-8 to the local character set unless
// raw, its stored bytes when conversion fails), then a line end. An entry
// without bytes gives a bare line end.
void TagEntryWriter(const char* prefix, const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                    bool raw, FILE* out);

// How an exported entry differs from the stored one, so that an import of the
// export would not give it back.
enum class ExportLoss {
  kNone,
  kNulByte,       // converted text ends at a NUL byte of the value
  kInvalidUtf8,   // each byte that is not UTF-8 became "#"
  kApproximated,  // the local character set lacks a character: transliterated or "?"
  kLeadingTab,    // the entry begins with a TAB, which marks a continuation line
  // Left out of the export: an import would refuse its line and stop there,
  // so that the entries after it would not come back either.
  kRefusedLongLine,     // a line longer than kMaxTagLineLength
  kRefusedNulByte,      // raw, a NUL byte
  kRefusedInvalidUtf8,  // raw, bytes that are not UTF-8
  kRefusedMalformed,    // empty, no "=", an empty name or a character no name may hold
  kRefusedLeadingTab,   // begins with a TAB: read back as part of the entry before it
};

// The longest line, without its newline, that a tag import reads (the TAB of
// a continuation line counts).
inline constexpr size_t kMaxTagLineLength = 65534;

// Writes one entry for an export file, converted as TagEntryWriter does: the
// first line of the entry, then each further line on a line of its own that
// begins with a TAB (a line end that ends the entry gives a last line of a
// lone TAB), then a line end. Returns what the written text lost; a NUL byte
// outranks invalid bytes, which outrank approximations, which outrank a
// leading TAB. Raw, only a leading TAB counts.
ExportLoss TagExportWriter(const FLAC__StreamMetadata_VorbisComment_Entry& entry, bool raw,
                           FILE* out);

// The export of one entry: TagExportWriter, unless an import of what it
// would write refuses the line, or would read it as part of another entry
// (one of the kRefused codes, and nothing is written). Refusals outrank the
// losses.
ExportLoss ExportTagEntry(const FLAC__StreamMetadata_VorbisComment_Entry& entry, bool raw,
                          FILE* out);

#endif  // TAGSMITH_COMMON_TAG_ENTRY_WRITER_H_
