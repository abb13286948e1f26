/*
 * Reads both times with one stat by name; failure leaves the UTIME_OMIT defaults.
 */
#include "files/file_times.h"

#include <fcntl.h>

FileTimes TakeFileTimes(const char* name, FileSystem& fs) {
  FileTimes kept;
  struct stat st;
  if (fs.StatAt(AT_FDCWD, name, &st, 0) == 0) {
    kept.times[0] = st.st_atim;
    kept.times[1] = st.st_mtim;
  }
  return kept;
}
