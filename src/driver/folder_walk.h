// Folder arguments: the FLAC files a folder named on the command line stands
// for.
#ifndef TAGSMITH_DRIVER_FOLDER_WALK_H_
#define TAGSMITH_DRIVER_FOLDER_WALK_H_

#include <string>
#include <vector>

struct FoundFile {
  std::string path;    // the folder argument as given, then the names below it
  std::string folder;  // the folder holding the file, as path shows it
};

// True for the names a folder walk takes: those ending in ".flac", and the
// Ogg FLAC names (".ogg", ".oga"), in lower case as the Ogg rule has them.
bool IsAudioFileName(const std::string& name);

// True when the argument names a folder (symbolic links followed); "-" never
// does.
bool NamesFolder(const char* argument);

// Appends every file below the folder root whose name IsAudioFileName(), at
// any depth, in byte order of their paths. Symbolic links are followed only
// to what lies inside root (a link that leads out of it is left alone), and
// no folder is entered twice (by its device and inode), so that a link loop
// ends. Other entries (other names, devices, sockets) are skipped. Returns
// false after printing "<folder>: ERROR: cannot read folder (<reason>)" for a
// folder that could not be read; *files is left as it was then.
bool WalkFolder(const std::string& root, std::vector<FoundFile>* files);

#endif  // TAGSMITH_DRIVER_FOLDER_WALK_H_
