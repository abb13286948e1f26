// A FLAC file as an edit session holds it open: its names, its descriptors,
// and what it was when it was read. The session fills it; the in-place write
// and the whole-file rewrite both work through it, so that no path opens the
// file by its name a second time.
#ifndef TAGSMITH_FILES_OPEN_FILE_H_
#define TAGSMITH_FILES_OPEN_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_system.h"

// True when the named file is read and written as Ogg FLAC: its name ends in
// ".ogg" or ".oga", in lower case.
bool IsOggFlacName(const std::string& name);

struct OpenFile {
  FileSystem* fs = nullptr;
  const char* name = "";  // as the user gave it, for messages
  std::string path;       // symbolic links resolved: a rewrite replaces the target
  std::string prefix;     // the folder part of path, up to its last slash; may be empty
  std::string base;       // path after prefix
  std::string folder;     // prefix, or "." when it is empty
  int fd = -1;
  // Why the file could not be opened for writing (errno), 0 when fd may be
  // written; the session then holds it open for reading only.
  int write_error = 0;
  struct stat identity = {};   // as it was read; what says it is still the same file
  mode_t mode = 0;             // the permission bits to keep (before any made writable)
  bool made_writable = false;  // owner-writable for the edit; mode is what it had
  // The comment count of each VORBIS_COMMENT block as libFLAC parsed it when
  // the chain was read (Ogg FLAC), for the writer to hold against the counts
  // the file stores.
  std::vector<uint32_t> comment_counts;
  // security.capability, which every write into the inode takes away.
  bool has_capability = false;
  std::string capability;
};

// Where a copy-back keeps the complete new file until the file holds it: in
// the file's folder, at most 32 bytes of the file's name (cut between
// characters), then ".tagsmith-copy-" and the inode number in hex. The next
// session on the file looks for it by that name.
std::string CopyBackName(const OpenFile& file);

// At most 32 bytes of the file's name, cut between characters, so that a name
// built on it fits within the filesystem's limit.
std::string ShortBase(const std::string& base);

// The file's inode number in hexadecimal, which ends the names of the files
// a write keeps beside it (CopyBackName, JournalName).
std::string InodeHex(const OpenFile& file);

// The extended attribute that marks the file's inode while a write keeps a
// file beside it that the next run must find (a journal, a copy-back's copy):
// its value is that file's absolute path, so that a run that reaches the
// inode by another hard link, in another folder, finds it too.
inline constexpr char kLeftoverMark[] = "user.tagsmith.leftover";

// Marks the file's inode with the path of what is kept beside it (name, in
// the file's folder), *marked telling whether it was. A file system without
// user attributes (or one that refuses them here) leaves the inode unmarked:
// the kept file is then found only by its name, in the folder of the name that
// was edited. Another failure is reported and gives false.
bool MarkLeftover(const OpenFile& file, const std::string& name, bool* marked);

// Removes the mark once what it names is gone; a failure is reported and
// gives false.
bool UnmarkLeftover(const OpenFile& file);

// Whether two times are the same to the nanosecond; whether two statuses are
// of one inode; and whether they are of one inode that nothing changed in
// between: the same size and modification and change times.
bool SameTime(const struct timespec& a, const struct timespec& b);
bool SameInode(const struct stat& a, const struct stat& b);
bool SameInodeUnchanged(const struct stat& a, const struct stat& b);

// True when the file is still the one the session read: the same inode under
// the same name, with the size and the modification and change times it had
// (or only the size and the modification time, once the session itself has
// moved the change time by marking the inode). With error, a call that failed
// sets *error to its errno (else 0).
enum class IdentityCheck { kEverything, kSizeAndModificationTime };
bool StillTheFileRead(const OpenFile& file, IdentityCheck check = IdentityCheck::kEverything,
                      int* error = nullptr);

// StillTheFileRead as the last look before a write: reports a change
// (ReportChangedMeanwhile) or a failing call ("cannot examine"); *changed
// tells which.
bool LastLookBeforeWriting(const OpenFile& file, IdentityCheck check, bool* changed);

// Reports "<name>: ERROR: the file changed while it was being edited; nothing
// was written" and returns false.
bool ReportChangedMeanwhile(const OpenFile& file);

// Writes all of data at offset through fs, again after a signal. Returns 0
// or the error number (EIO for a write that took nothing); *written is how
// much went out.
int WriteAllAt(FileSystem& fs, int fd, const char* data, size_t size, off_t offset,
               size_t* written);

// Reports "<name>: ERROR: cannot <what> <path>: <the system's error>" on
// stderr and returns false.
bool ReportFailure(const OpenFile& file, int error, const char* what, const std::string& path);

// Whether a write into the file's own inode takes something that must be
// given back after it: set-id bits, a capability, or the write permission of
// a file made writable for the edit.
bool AWriteTakesSomething(const OpenFile& file);

// After bytes were written into the file's own inode: gives back the
// permission bits (set-id bits the kernel clears on a write, or those of a
// file made writable for the edit) and security.capability, which a write
// removes. Reports a failure.
bool GiveBackWhatAWriteTook(const OpenFile& file);

// What a write into the file's inode would take that this process cannot give
// back, as the end of "a write would ...", or null when there is nothing: the
// capability (security.capability) without CAP_SETFCAP; a set-user-ID or
// set-group-ID bit the kernel clears (without CAP_FSETID) and that only the
// owner (or CAP_FOWNER) may set again; a set-group-ID bit that fchmod quietly
// drops for a process outside the file's group.
const char* WhatAWriteCannotGiveBack(const OpenFile& file);

// GiveBackWhatAWriteTook without the report: 0, or the error of the call that failed.
int GiveBackWhatAWriteTookSilently(const OpenFile& file);

#endif  // TAGSMITH_FILES_OPEN_FILE_H_
