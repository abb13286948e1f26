#ifndef TAGSMITH_COMMON_SAME_FILE_H_
#define TAGSMITH_COMMON_SAME_FILE_H_

#include <sys/stat.h>

// True when name is an existing file that is the FLAC file itself (also
// through a link or another path): opening it for an export would destroy
// the audio.
inline bool IsSameFile(const char* name, const char* flac_name) {
  struct stat a;
  struct stat b;
  return stat(name, &a) == 0 && stat(flac_name, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

#endif  // TAGSMITH_COMMON_SAME_FILE_H_
