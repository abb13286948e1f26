// Folder arguments: the FLAC files a folder named on the command line stands
// for.
#ifndef TAGSMITH_DRIVER_FOLDER_WALK_H_
#define TAGSMITH_DRIVER_FOLDER_WALK_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct FoundFile {
  std::string path;    // the folder argument as given, then the names below it
  std::string folder;  // the folder holding the file (or the link to it), as path shows it
  dev_t device = 0;    // the file's identity: a link's is that of the file it leads to
  ino_t inode = 0;
};

// True for the names a folder walk takes: those ending in ".flac", and the
// Ogg FLAC names (".ogg", ".oga"), in lower case as the Ogg rule has them.
bool IsAudioFileName(const std::string& name);

// Appends every file below the folder root whose name IsAudioFileName(), at
// any depth, in byte order of their paths. A symbolic link with such a name
// that leads to a file, wherever that lies, is taken as that file (by the
// link's path, with the identity of the file); a symbolic link to a folder
// is not followed, so that no link loop or second way into the library is
// walked, and is counted in *folder_links. Other entries (other names,
// dangling links, devices, sockets) are skipped. Returns false after
// printing "<folder>: ERROR: cannot read folder (<reason>)" for a folder
// that could not be read; *files is left as it was then.
bool WalkFolder(const std::string& root, std::vector<FoundFile>* files, size_t* folder_links);

#endif  // TAGSMITH_DRIVER_FOLDER_WALK_H_
