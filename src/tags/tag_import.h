#ifndef TAGSMITH_TAGS_TAG_IMPORT_H_
#define TAGSMITH_TAGS_TAG_IMPORT_H_

#include <FLAC/format.h>

// Appends one entry to the VORBIS_COMMENT block for every NAME=VALUE line of
// the import file ("-" is standard input), in order, each through SetTagField.
// A line that begins with a TAB continues the entry before it: the TAB stands
// for a line end of the value. A line is at most 65534 bytes before its
// newline (a TAB of a continuation counts); the last line needs no newline.
// A UTF-8 byte-order mark at the start of the file and empty lines at its
// end are skipped. The first line that is too long, malformed (an empty line
// before another line, or a continuation first of all, too) or refused ends
// the import with a failure, reported with its line number; the entries
// before it stay applied. Returns false after reporting why on
// stderr. A carriage return before a newline stays part of the value; an
// import whose every line ends in one (CR LF line ends) warns of it once.
bool ImportTags(const char* file_name, FLAC__StreamMetadata* block, const char* import_name,
                bool* needs_write, bool raw);

#endif  // TAGSMITH_TAGS_TAG_IMPORT_H_
