// Reads cue sheet text into a CUESHEET block object.
#ifndef TAGSMITH_CUESHEET_CUESHEET_PARSER_H_
#define TAGSMITH_CUESHEET_CUESHEET_PARSER_H_

#include <FLAC/metadata.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The longest line, without its newline, that ParseCuesheet reads; a longer
// line of a command it does not store (FILE, TITLE, a REM comment) is
// skipped whole.
inline constexpr size_t kMaxCueLineLength = 4094;

// Parses the cue sheet on `in` into `cuesheet`, a freshly created, empty
// CUESHEET object, and appends the lead-out track at `lead_out_offset` (the
// stream's total samples; 0 when unknown). No index point may lie past the
// lead-out. With `is_cdda` the stricter audio-CD rules apply and the sample
// rate must be 44100. Prints nothing.
//
// `*last_line_read` must be 0 on entry; it counts the lines read. Returns
// false with *error_message set to a fixed English text on the first fault;
// *last_line_read is then the line of the fault (0 before any line, the
// number of lines read for faults found at the end). A UTF-8 byte order mark
// before the first line is skipped; UTF-16 text (a UTF-16 byte order mark, or
// a NUL byte in a line) is refused as such. When reading failed
// (ferror(in)), errno holds the read's error on return, whichever fault is
// reported. The object may hold a partial result then; the caller deletes
// it. Never closes `in`.
bool ParseCuesheet(FILE* in, const char** error_message, uint32_t* last_line_read,
                   FLAC__StreamMetadata* cuesheet, uint32_t sample_rate, bool is_cdda,
                   uint64_t lead_out_offset);

// Whether c separates the fields of a line: a space, a tab, a carriage
// return or a newline.
bool IsCueFieldDelimiter(char c);

// Returns the next field of a line and advances *cursor past it, or returns
// nullptr (and clears *cursor) when the line has no more fields; a null
// *cursor returns nullptr. Fields are separated by spaces, tabs, carriage
// returns and newlines. With `allow_quotes` a field starting with a double
// quote runs to the next double quote and may hold separators; without its
// closing quote it counts as missing. Works in place: the byte that ends a
// field is overwritten with a zero.
char* NextCueField(char** cursor, bool allow_quotes);

#endif  // TAGSMITH_CUESHEET_CUESHEET_PARSER_H_
