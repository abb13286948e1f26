#ifndef TAGSMITH_TAGS_SET_TAG_FIELD_H_
#define TAGSMITH_TAGS_SET_TAG_FIELD_H_

#include <FLAC/format.h>

#include "common/command_options.h"

// Appends spec as a new entry after every other entry of the VORBIS_COMMENT
// block (an entry of the same name stays). The value is spec.field_value, or
// with field_value_from_file the contents of the file that it names (at most
// 1048575 bytes, no NUL, taken whole: a final newline is part of the value).
// Unless raw, the text is converted from the local character set to UTF-8
// first. An entry that is not legal (its value not valid UTF-8) is refused.
// Sets *needs_write on success; returns false after reporting why on stderr,
// with file_name (the FLAC file) in the message and, when the entry comes
// from an import file, `place` ("tags.txt: line 3") after "ERROR: " or
// "WARNING: ".
bool SetTagField(const char* file_name, FLAC__StreamMetadata* block, const FieldSpec& spec,
                 bool* needs_write, bool raw, const char* place = nullptr);

#endif  // TAGSMITH_TAGS_SET_TAG_FIELD_H_
