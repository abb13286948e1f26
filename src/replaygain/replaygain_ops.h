#ifndef TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
#define TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_

#include <FLAC/format.h>

#include <string>
#include <vector>

#include "chain/file_times.h"

// Analyses all files as one album and stores (or, scan_only, prints) the
// ReplayGain values. Opens and rewrites each file itself, giving file i the
// times (*kept_times)[i] when kept_times is set (taken before the run read
// the files). Returns false when any file failed, after reporting why on
// stderr.
bool ApplyReplayGain(const std::vector<std::string>& file_names,
                     const std::vector<FileTimes>* kept_times, bool scan_only);

// Appends "name=value" to a VORBIS_COMMENT block, the value printed with
// format (which takes the name, then the value as a double) in the "C"
// locale, whatever the current one; cut off at 255 bytes. Returns false when
// the locale cannot be saved or the entry cannot be appended.
bool AppendNumericTag(FLAC__StreamMetadata* block, const char* format, const char* name,
                      float value);

#endif  // TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
