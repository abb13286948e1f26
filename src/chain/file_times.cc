/*
 * Takes a file's access time, then its modification time, following symbolic links.
 */
#include "chain/file_times.h"

FileTimes TakeFileTimes(const char* name) {
  FileTimes kept;
  struct stat st;
  if (stat(name, &st) == 0) {
    kept.times[0] = st.st_atim;
    kept.times[1] = st.st_mtim;
  }
  return kept;
}
