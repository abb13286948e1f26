#ifndef TAGSMITH_TAGS_TAG_IMPORT_H_
#define TAGSMITH_TAGS_TAG_IMPORT_H_

#include <FLAC/format.h>

// Appends one entry to the VORBIS_COMMENT block for every NAME=VALUE line of
// the import file ("-" is standard input), in order, each through SetTagField.
// A line is at most 65534 bytes before its newline; the last line needs no
// newline. The first line that is too long, malformed (an empty line too) or
// refused ends the import with a failure; the lines before it stay applied.
// Returns false after reporting why on stderr.
bool ImportTags(const char* file_name, FLAC__StreamMetadata* block, const char* import_name,
                bool* needs_write, bool raw);

#endif  // TAGSMITH_TAGS_TAG_IMPORT_H_
