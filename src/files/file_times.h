// The access and modification times that --preserve-modtime keeps.
#ifndef TAGSMITH_FILES_FILE_TIMES_H_
#define TAGSMITH_FILES_FILE_TIMES_H_

#include <sys/stat.h>
#include <time.h>

#include "files/file_system.h"

// Both times to the nanosecond, in the order futimens and utimensat take
// them. A time that could not be taken is UTIME_OMIT, which leaves it alone.
struct FileTimes {
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};  // access, modification
};

// The times of the named file, symbolic links followed. Taken before the file
// is first read, so that the read itself cannot move the access time. A file
// that cannot be examined gives UTIME_OMIT for both (its read fails anyway).
FileTimes TakeFileTimes(const char* name, FileSystem& fs = RealFileSystem());

#endif  // TAGSMITH_FILES_FILE_TIMES_H_
