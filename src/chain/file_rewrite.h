// The whole-file rewrite: a new file written beside the old one, then put in
// its place, so that a crash, a full disk or a planted link leaves the old
// file or the new one and nothing else.
#ifndef TAGSMITH_CHAIN_FILE_REWRITE_H_
#define TAGSMITH_CHAIN_FILE_REWRITE_H_

#include <FLAC/metadata.h>

#include <cstdio>
#include <functional>

#include "chain/file_system.h"
#include "chain/file_times.h"

// Writes the whole new file to new_file, reading what it needs from
// old_file (positioned at its start; both streams are seekable). Returns
// FLAC__METADATA_CHAIN_STATUS_OK, or why it stopped.
using NewFileWriter = std::function<FLAC__Metadata_ChainStatus(FILE* old_file, FILE* new_file)>;

// Every temporary file's name holds this, after at most 32 bytes of the name
// of the file it replaces and before 8 random characters.
inline constexpr char kTemporaryMarker[] = ".tagsmith-";

// Replaces the named file (symbolic links resolved: the link stays a link) by
// what write produces. The new file is created in the file's folder under a
// name of our own (O_CREAT|O_EXCL, never through an existing name or link),
// with mode 0600; before its first byte it gets the old file's owner and group
// (where permitted), then its mode, then its extended attributes (ACLs
// included; one the kernel refuses to read or set for permission or support
// is skipped). With kept_times, it gets both times. It is synced, renamed over
// the file, and the folder is synced.
//
// A file with several hard links keeps its inode: once the new file is
// complete and synced beside it, its bytes are copied back into the file,
// which is synced, and the copy removed.
//
// A file this process may not write is refused as NOT_WRITABLE. Every other
// failure of a system call is reported on stderr as "<name>: ERROR: cannot
// ...: <the system's error text>"; the caller reports the status it gets in
// *failure. On failure the file is as it was and no temporary file is left,
// except when copying back into a hard-linked file failed: then the message
// names the complete new file left beside it.
bool RewriteFile(const char* name, const FileTimes* kept_times, const NewFileWriter& write,
                 FLAC__Metadata_ChainStatus* failure, FileSystem& fs = RealFileSystem());

#endif  // TAGSMITH_CHAIN_FILE_REWRITE_H_
