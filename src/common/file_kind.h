// Why a file named on the command line is not read: a FIFO would hold the
// run until something wrote to it, a device could be endless.
#ifndef TAGSMITH_COMMON_FILE_KIND_H_
#define TAGSMITH_COMMON_FILE_KIND_H_

#include <sys/types.h>

// "not a regular file but a FIFO: it is not read" and the like for each kind
// of file that is not a regular one (a folder among them), by its st_mode;
// null for a regular file.
const char* NotARegularFileText(mode_t mode);

#endif  // TAGSMITH_COMMON_FILE_KIND_H_
