/*
 * Maps a mode's file type to a string literal, which the caller must not free, or to null for a
 * regular file.
 */
#include "common/file_kind.h"

#include <sys/stat.h>

const char* NotARegularFileText(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO: it is not read";
  if (S_ISCHR(mode)) return "not a regular file but a character device: it is not read";
  if (S_ISBLK(mode)) return "not a regular file but a block device: it is not read";
  if (S_ISSOCK(mode)) return "not a regular file but a socket: it is not read";
  if (S_ISDIR(mode)) return "not a regular file but a folder: it is not read";
  // Any other type still gets a text, since null means regular.
  return "not a regular file: it is not read";
}
