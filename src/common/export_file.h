// Opening and closing the file an export writes (tags, a picture, a cue
// sheet), with the checks every export makes. Each export reports a failed
// write in its own words.
#ifndef TAGSMITH_COMMON_EXPORT_FILE_H_
#define TAGSMITH_COMMON_EXPORT_FILE_H_

#include <span>
#include <string>

#include "common/file_ptr.h"

// Opens the export file `name` for writing, for the FLAC file flac_name; an
// export to standard output ("-") is a result instead, said through the
// file's results (common/file_results.h). Refuses an empty name and a file
// that is the FLAC file itself or any of flac_names, the files of the run
// (also through a link or another path): an export over one would destroy its audio before or after
// its own turn comes. Returns null after printing
// "<flac_name>: ERROR: empty export file name" or
// "<flac_name>: ERROR: can't open export file <name>: <why>".
FilePtr OpenExportFile(const char* flac_name, const std::string& name,
                       std::span<const std::string> flac_names);

// Writes out and closes an export file. False
// when a byte did not reach the file (a full disk), with errno telling why.
bool CloseExportFile(FilePtr file);

#endif  // TAGSMITH_COMMON_EXPORT_FILE_H_
