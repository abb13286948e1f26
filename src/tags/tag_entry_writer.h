#ifndef TAGSMITH_TAGS_TAG_ENTRY_WRITER_H_
#define TAGSMITH_TAGS_TAG_ENTRY_WRITER_H_

#include <FLAC/format.h>

#include <cstdio>

// Writes one Vorbis comment entry as one line: "prefix:" when prefix is not
// null, then the entry (converted from UTF-8 to the local character set unless
// raw, its stored bytes when conversion fails), then a line end. An entry
// without bytes gives a bare line end.
void TagEntryWriter(const char* prefix, const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                    bool raw, FILE* out);

#endif  // TAGSMITH_TAGS_TAG_ENTRY_WRITER_H_
