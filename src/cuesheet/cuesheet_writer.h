// Writes a CUESHEET block as cue sheet text.
#ifndef TAGSMITH_CUESHEET_CUESHEET_WRITER_H_
#define TAGSMITH_CUESHEET_CUESHEET_WRITER_H_

#include <FLAC/metadata.h>

#include <cstdio>

// Writes the sheet of `cuesheet` (a CUESHEET block) to `out`: CATALOG when
// set (in double quotes when it holds a space, tab or line break), a FILE line naming
// `file_reference`, every track but the last (the lead-out) with its flags, ISRC and index points,
// then the lead-in and lead-out as REM lines. Positions are MM:SS:FF for a CD block whose index
// points all lie on CD frames (588 samples, whatever the sample rate), sample numbers otherwise. A
// block without tracks gets no lead-out line. Write errors are left for the caller to find on the
// stream.
void EmitCuesheet(FILE* out, const FLAC__StreamMetadata* cuesheet, const char* file_reference);

#endif  // TAGSMITH_CUESHEET_CUESHEET_WRITER_H_
