// The whole-file rewrite: a new file written beside the old one, then put in
// its place, so that a crash, a full disk or a planted link leaves the old
// file or the new one and nothing else.
#ifndef TAGSMITH_FILES_FILE_REWRITE_H_
#define TAGSMITH_FILES_FILE_REWRITE_H_

#include <FLAC/metadata.h>

#include <cstdio>
#include <functional>

#include "files/file_times.h"
#include "files/open_file.h"

// Writes the whole new file to new_file, reading what it needs from
// old_file (positioned at its start; both streams are seekable). Returns
// FLAC__METADATA_CHAIN_STATUS_OK, or why it stopped.
using NewFileWriter = std::function<FLAC__Metadata_ChainStatus(FILE* old_file, FILE* new_file)>;

// Every temporary file's name holds this, after at most 32 bytes of the name
// of the file it replaces and before 8 random characters.
inline constexpr char kTemporaryMarker[] = ".tagsmith-";

// Replaces the file an edit session holds open (for writing) by what write
// produces. The new file is created in the file's folder under a name of our
// own (O_CREAT|O_EXCL, never through an existing name or link), with mode
// 0600, and at once loses any ACL entries the folder's default ACL gave it.
// Before its first byte it gets the old file's owner and group and its
// extended attributes (ACLs included) but those of the security namespace;
// after its last byte its mode (set-id bits included) and the security
// attributes, which a write would clear; with kept_times, both times. It is
// synced, renamed over the file, and the folder is synced.
//
// The file keeps its inode instead when it has several hard links, when the
// new file could not be given its owner, group, mode bits or every
// attribute, or when the folder refuses the rename (a sticky folder): the
// complete new file is synced under CopyBackName beside it, its bytes are
// copied back into the file, which is synced, and the copy is removed. A
// copy-back cut off by a kill leaves that copy, which the next session on
// the file finds.
//
// Once the new file is complete, and before the rename or the copy-back, the
// file is checked again (StillTheFileRead): when another program changed it
// meanwhile, "<name>: ERROR: the file changed while it was being edited;
// nothing was written" is reported, *failure is OK, and the file is as that
// program left it.
//
// Every failure of a system call is reported on stderr as "<name>: ERROR:
// cannot ...: <the system's error text>"; the caller reports the status it
// gets in *failure. On failure the file is as it was and no temporary file is
// left, except when copying back failed: then the message names the complete
// new file left beside it.
//
// With new_fd, an edit that goes on with the file after this write gets the
// new file's descriptor in *new_fd once it has taken the old one's place by
// the rename, locked before the rename as the session locks the file (-1
// when the file kept its inode, so that the session's own descriptor holds
// the new bytes).
bool RewriteFile(const OpenFile& file, const FileTimes* kept_times, const NewFileWriter& write,
                 FLAC__Metadata_ChainStatus* failure, int* new_fd = nullptr);

#endif  // TAGSMITH_FILES_FILE_REWRITE_H_
