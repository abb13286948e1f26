// The run's list of files: what its file arguments stand for, each file once.
#ifndef TAGSMITH_DRIVER_RUN_LIST_H_
#define TAGSMITH_DRIVER_RUN_LIST_H_

#include <cstddef>
#include <string>
#include <vector>

#include "common/command_options.h"

// A file the run's list left out: an Ogg file a folder walk passed over, or
// a later place of a file already in the run. message says which, as a
// line without its end.
struct LeftOutFile {
  std::string name;
  std::string message;
};

// What the folder walks of a run passed over, for the lines at its end.
struct PassedOver {
  size_t ogg_without_flac = 0;  // Ogg files starting no FLAC stream (Vorbis, Opus, ...)
  size_t folder_links = 0;      // symbolic links to folders
  // When keep_files is set, every file left out of the list, in the order
  // met (for --json, which gives each its object).
  bool keep_files = false;
  std::vector<LeftOutFile> files;
};

// Replaces options->file_names, the file arguments as given, with the files
// of the run, and fills options->file_origins, one per file: a folder
// argument stands for the files below it (WalkFolder), an Ogg file among them
// that starts no FLAC stream (StartsOggWithoutFlac) is left out and counted in
// *passed, and every
// other argument is one file. Each file, by its device and inode, is taken
// once, in its first place; every later place of it is left out after
// "<name>: WARNING: already in the run as <first name>; each file is taken
// once, in its first place" (kept in *passed too, with keep_files, as is
// "<name>: passed over: it has no FLAC stream at its start" for an Ogg file
// left out). A name that cannot be looked at is kept as it
// is, for its open to report. With the prefix undecided, more than one name
// (repeats included) turns it on. Returns false when a folder could not be read,
// after reporting it; the list then holds the rest.
bool ListRunFiles(CommandOptions* options, PassedOver* passed);

// Prints on stderr one line for each kind of entry that was passed over,
// when there was any: "<n> Ogg file(s) passed over: ... no FLAC stream at
// ... start" and
// "<n> symbolic link(s) to folders passed over: ...".
void ReportPassedOver(const PassedOver& passed);

#endif  // TAGSMITH_DRIVER_RUN_LIST_H_
