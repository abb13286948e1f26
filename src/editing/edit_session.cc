#include "editing/edit_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/diagnostics.h"
#include "editing/chain_error_report.h"
#include "editing/folder_leftovers.h"
#include "editing/journal.h"
#include "files/file_rewrite.h"
#include "files/signal_hold.h"
#include "files/write_callbacks.h"
#include "formats/id3v2.h"
#include "formats/ogg_flac_write.h"
#include "formats/ogg_probe.h"

namespace {

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Pause(double seconds) {
  struct timespec pause;
  pause.tv_sec = static_cast<time_t>(seconds);
  pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The reasons an open for writing fails that say "not this file, not now"
// rather than "no such file": the file is then read, and the write refused.
bool IsWriteRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

// How long a session waits for another one's lock on the same file, in
// seconds: TAGSMITH_LOCK_WAIT when it holds a whole number up to a day, else
// 10, with a warning the first time (an empty value counts as unset).
unsigned LockWaitSeconds() {
  constexpr unsigned kDefault = 10;
  const char* text = getenv("TAGSMITH_LOCK_WAIT");
  if (text == nullptr || *text == '\0') return kDefault;
  char* end = nullptr;
  errno = 0;
  const unsigned long seconds = strtoul(text, &end, 10);
  if (*text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && seconds <= 86400) {
    return static_cast<unsigned>(seconds);
  }
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    fflush(stdout);
    Diagnostic(
        "WARNING: TAGSMITH_LOCK_WAIT=\"%s\" is not a whole number of seconds from 0 to 86400; "
        "a locked file is waited for %u s\n",
        text, kDefault);
  }
  return kDefault;
}

// Why a file could not be opened, where the usual guess (it does not exist,
// or may not be read) would be wrong; nullptr where it is right.
const char* OpenFailureExplanation(int error) {
  if (error == 0 || error == ENOENT || error == EACCES) return nullptr;
  static thread_local std::string explanation;
  explanation = std::string("\nThe FLAC file could not be opened: ") + strerror(error) + ".\n";
  return explanation.c_str();
}

}  // namespace

EditSession::EditSession(const char* name, EditAccess access, FileSystem& fs)
    : fs_(fs),
      access_(access),
      ogg_(IsOggFlacName(name)),
      making_writable_(access == EditAccess::kWriteMakingWritable) {
  file_.fs = &fs;
  file_.name = name;
  file_.path = name;
}

EditSession::~EditSession() {
  if (file_.made_writable) fs_.ChangeMode(file_.fd, file_.mode);
  if (file_.fd >= 0) fs_.Close(file_.fd);
  if (lock_fd_ >= 0) fs_.Close(lock_fd_);
}

bool EditSession::Open() {
  if (access_ == EditAccess::kRead) {
    file_.fd = fs_.Open(AT_FDCWD, file_.name, O_RDONLY | O_CLOEXEC, 0);
    if (file_.fd < 0) {
      open_error_ = errno;
      return true;
    }
    return PutBackBeforeReading();
  }
  return OpenForWriting();
}
// A kill that cut an in-place write short leaves the file torn until its
// journal is put back: a session that only reads puts it back first, under the
// lock and through a descriptor opened again for writing, as the next edit
// would. Only a journal found (by its name or the mark) costs more than a
// look.
bool EditSession::PutBackBeforeReading() {
  if (fs_.Stat(file_.fd, &file_.identity) != 0) return true;  // the read says what it can
  SetNames();
  struct stat st;
  char value[PATH_MAX];
  const bool named = !NoLeftoverNamedBeside(file_) &&
                     fs_.StatAt(AT_FDCWD, (file_.prefix + JournalName(file_)).c_str(), &st,
                                AT_SYMLINK_NOFOLLOW) == 0;
  const ssize_t size = fs_.GetAttribute(file_.fd, kLeftoverMark, value, sizeof value);
  if (!named && size <= 0) return true;
  bool waited = false;
  if (!Lock(&waited)) return false;
  OpenAgainForWriting();
  if (fs_.Stat(file_.fd, &file_.identity) != 0) {
    return ReportFailure(file_, errno, "examine", file_.path);
  }
  file_.mode = file_.identity.st_mode & 07777;
  std::string marked = size > 0 ? std::string(value, static_cast<size_t>(size)) : "";
  const std::string ending = ".tagsmith-journal-" + InodeHex(file_);
  if (marked.size() <= ending.size() ||
      marked.compare(marked.size() - ending.size(), ending.size(), ending) != 0) {
    marked.clear();
  }
  return PutBackJournal(&file_, marked, named) != JournalFound::kRefused;
}

bool EditSession::OpenForWriting() {
  // Another edit may replace the file (a rewrite renames a new one over it)
  // while this one waits for the lock: after a wait the lock counts only once
  // the name still names the file locked. A lock taken at once leaves no time
  // for that but the moment since the open, and the check before the write
  // covers that moment (the run then writes nothing).
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!OpenByPath()) return true;  // the read reports it
    bool waited = false;
    if (!Lock(&waited)) return false;
    if (fs_.Stat(file_.fd, &file_.identity) != 0) {
      return ReportFailure(file_, errno, "examine", file_.path);
    }
    struct stat named;
    if (!waited || (fs_.StatAt(AT_FDCWD, file_.path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    SameInode(named, file_.identity))) {
      break;
    }
    fs_.Close(file_.fd);
    file_.fd = -1;
  }
  if (file_.fd < 0) return ReportFailure(file_, EAGAIN, "lock", file_.path);
  file_.mode = file_.identity.st_mode & 07777;

  // One list of the attribute names tells, for most files (they have none),
  // that neither the capability nor the leftover mark is there; only the
  // names listed are read. A list that cannot be had (too long for the
  // buffer, or refused) leaves both to be asked for by name.
  char names[1024];
  const ssize_t listed = fs_.ListAttributes(file_.fd, names, sizeof names);
  const auto may_hold = [&names, listed](const char* name) {
    if (listed < 0) return true;
    for (ssize_t at = 0; at < listed;) {
      const size_t length = strnlen(names + at, static_cast<size_t>(listed - at));
      if (strncmp(names + at, name, length) == 0 && name[length] == '\0') return true;
      at += static_cast<ssize_t>(length) + 1;
    }
    return false;
  };
  // A write into the inode takes them away; they are given back after it.
  if (may_hold("security.capability")) {
    char value[256];
    const ssize_t size = fs_.GetAttribute(file_.fd, "security.capability", value, sizeof value);
    if (size >= 0) {
      file_.has_capability = true;
      file_.capability.assign(value, static_cast<size_t>(size));
    }
  }
  return DealWithLeftovers(may_hold(kLeftoverMark));
}

// What an interrupted write left beside the file, found by its name in the
// file's folder or by the mark on the inode (whichever hard link was named):
// a copy-back's complete copy refuses the file until a person puts it in
// place; a journal is put back, or refuses the file when that cannot be done.
// A mark whose file is gone (the write ended between the two removals) goes.
bool EditSession::DealWithLeftovers(bool may_be_marked) {
  std::string marked;
  char value[PATH_MAX];
  const ssize_t size =
      may_be_marked ? fs_.GetAttribute(file_.fd, kLeftoverMark, value, sizeof value) : 0;
  if (size > 0) marked.assign(value, static_cast<size_t>(size));
  const std::string inode = InodeHex(file_);
  const auto marks = [&marked, &inode](const char* kind) {
    const std::string ending = kind + inode;
    return marked.size() > ending.size() &&
           marked.compare(marked.size() - ending.size(), ending.size(), ending) == 0;
  };
  struct stat st;
  // By name unless the folder's listing shows neither name.
  const bool by_name = !NoLeftoverNamedBeside(file_);
  std::string copy = by_name ? file_.prefix + CopyBackName(file_) : std::string();
  bool found = by_name && fs_.StatAt(AT_FDCWD, copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!found && marks(".tagsmith-copy-") &&
      fs_.StatAt(AT_FDCWD, marked.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    copy = marked;
    found = true;
  }
  if (found) {
    fflush(stdout);
    Diagnostic(
        "%s: ERROR: an earlier edit was interrupted while copying the new file back; the "
        "complete file is %s: put it in place of this one or remove it, then run again\n",
        file_.name, copy.c_str());
    return false;
  }
  // A session that only reads, locked, holds a descriptor that cannot put
  // bytes back: one opened again for writing can, when a journal is there.
  if (access_ == EditAccess::kReadLocked && lock_fd_ < 0 &&
      (marks(".tagsmith-journal-") ||
       (by_name && fs_.StatAt(AT_FDCWD, (file_.prefix + JournalName(file_)).c_str(), &st,
                              AT_SYMLINK_NOFOLLOW) == 0))) {
    OpenAgainForWriting();
  }
  switch (PutBackJournal(&file_, marks(".tagsmith-journal-") ? marked : std::string(), by_name)) {
    case JournalFound::kRefused:
      return false;
    case JournalFound::kPutBack:
      return true;
    case JournalFound::kNone:
      break;
  }
  if (marked.empty() || file_.write_error != 0) return true;
  if (!UnmarkLeftover(file_)) return false;
  if (fs_.Stat(file_.fd, &file_.identity) != 0) {
    return ReportFailure(file_, errno, "examine", file_.path);
  }
  return true;
}

// The same file opened again for writing, through the descriptor that holds
// it (and keeps the lock); the reason it cannot be in write_error.
void EditSession::OpenAgainForWriting() {
  const std::string self = "/proc/self/fd/" + std::to_string(file_.fd);
  const int writable = fs_.Open(AT_FDCWD, self.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (writable < 0) {
    file_.write_error = errno;
    return;
  }
  lock_fd_ = file_.fd;
  file_.fd = writable;
}

// Opens file_.path, for writing when the process may; a name that is a
// symbolic link is resolved once (the open refuses to follow it), so that a
// rewrite replaces the link's target and leaves the link a link.
bool EditSession::OpenByPath() {
  for (bool resolved = false;;) {
    file_.write_error = 0;
    const bool read_only = access_ == EditAccess::kReadLocked;
    file_.fd = fs_.Open(AT_FDCWD, file_.path.c_str(),
                        (read_only ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC, 0);
    if (file_.fd < 0 && !read_only && IsWriteRefusal(errno)) {
      file_.write_error = errno;
      file_.fd = fs_.Open(AT_FDCWD, file_.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    }
    char target[PATH_MAX];
    open_error_ = file_.fd < 0 ? errno : 0;
    if (file_.fd >= 0 || errno != ELOOP || resolved) break;
    if (fs_.ResolvePath(file_.path.c_str(), target) == nullptr) {
      open_error_ = errno;  // a loop of links, or one that leads nowhere
      break;
    }
    file_.path = target;
    resolved = true;
  }
  SetNames();
  return file_.fd >= 0;
}

void EditSession::SetNames() {
  const size_t slash = file_.path.rfind('/');
  file_.prefix = slash == std::string::npos ? "" : file_.path.substr(0, slash + 1);
  file_.base = file_.path.substr(file_.prefix.size());
  file_.folder = file_.prefix.empty() ? "." : file_.prefix;
}

bool EditSession::Lock(bool* waited) {
  const unsigned wait = LockWaitSeconds();
  if (fs_.TryLock(file_.fd) == 0) return true;
  *waited = true;
  int error = errno;
  const double give_up = Now() + wait;
  for (double pause = 0.001;; pause = pause * 2 < 0.1 ? pause * 2 : 0.1) {
    if (error != EWOULDBLOCK && error != EINTR) {
      return ReportFailure(file_, error, "lock", file_.path);
    }
    if (Now() >= give_up) {
      fflush(stdout);
      Diagnostic("%s: ERROR: the file is locked by another edit; gave up waiting after %u s\n",
                 file_.name, wait);
      return false;
    }
    Pause(pause);
    if (fs_.TryLock(file_.fd) == 0) return true;
    error = errno;
  }
}

// The file stays locked through the descriptor that took the lock; the
// descriptor opened again for writing must be the same file. Its identity is
// taken again for the change of time the change of mode makes, unless the
// file had changed before: the check before the write then still finds that.
void EditSession::MakeWritable() {
  if (!making_writable_ || file_.write_error != EACCES || (file_.mode & S_IWUSR) != 0) {
    return;
  }
  const bool unchanged = StillTheFileRead(file_);
  if (fs_.ChangeMode(file_.fd, file_.mode | S_IWUSR) != 0) return;
  file_.made_writable = true;
  const int fd = fs_.Open(AT_FDCWD, file_.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return;  // still refused: the write says so
  struct stat st;
  if (fs_.Stat(fd, &st) != 0 || !SameInode(st, file_.identity)) {
    fs_.Close(fd);
    return;
  }
  lock_fd_ = file_.fd;
  file_.fd = fd;
  file_.write_error = 0;
  if (unchanged) file_.identity = st;
}

ChainRead EditSession::Read(FLAC__Metadata_Chain* chain) {
  if (file_.fd < 0) {
    // libFLAC's own attempt gives the chain the status that says why.
    if (ogg_) {
      FLAC__metadata_chain_read_ogg(chain, file_.name);
    } else {
      FLAC__metadata_chain_read(chain, file_.name);
    }
    return ChainRead::kFailed;
  }
  // The reader's buffer, which holds the whole metadata of most files, is
  // kept for the in-place write, which then finds what the file holds
  // without reading it again.
  head_ = FileHead{};
  const ChainRead read = ReadChainFrom(chain, fs_, file_.fd, ogg_, &id3v2_length_, &head_);
  if (ogg_ && read != ChainRead::kFailed) file_.comment_counts = CommentCounts(chain);
  return read;
}

bool EditSession::Write(FLAC__Metadata_Chain* chain, bool use_padding, const FileTimes* kept_times,
                        WriteFailure* failure) {
  *failure = WriteFailure{};
  // What Read saw holds only until the file is written.
  const FileHead head = std::move(head_);
  head_ = FileHead{};
  if (!BlockLengthsMatchContents(chain)) {
    failure->status = FLAC__METADATA_CHAIN_STATUS_BAD_METADATA;
    return false;
  }
  if (access_ == EditAccess::kRead || access_ == EditAccess::kReadLocked) {
    failure->status = FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR;
    return false;
  }
  if (file_.fd < 0) {
    failure->status = FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
    return false;
  }
  // The stop signals are held from before the first write until the file is
  // complete; a file made writable for the write gets its mode back inside
  // the same hold, so that no stop signal leaves it writable. The in-place
  // write takes the hold itself where it has something to protect
  // (WriteRegion): a single write within one page, with nothing to do after
  // it, is made whole or not at all, whatever signal comes.
  const bool in_place = !ogg_ && !(remove_id3v2_ && id3v2_length_ > 0) &&
                        !FLAC__metadata_chain_check_if_tempfile_needed(chain, use_padding);
  std::optional<SignalHold> hold;
  if (!in_place || making_writable_) hold.emplace();
  MakeWritable();
  int new_fd = -1;
  const bool written = WriteHeld(chain, use_padding, kept_times, in_place, head.view(), &hold,
                                 failure, goes_on_ ? &new_fd : nullptr);
  if (file_.made_writable) {
    fs_.ChangeMode(file_.fd, file_.mode);
    file_.made_writable = false;
  }
  if (written && goes_on_) TakeOverNewFile(new_fd);
  // What a rewrite could not open (its folder, its temporary file) it has
  // reported with the reason; the guess that the file is missing is wrong.
  if (!written && failure->status == FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE &&
      failure->explanation == nullptr) {
    failure->explanation = "";
  }
  return written;
}

// After a write the session goes on with: the new file a rename put in place
// (new_fd, locked; -1 when the file kept its inode) becomes the session's, and
// what the file is now is taken from the descriptor. A descriptor that cannot
// be examined leaves the identity as it was, so that the next write refuses
// the file as changed rather than trust it.
void EditSession::TakeOverNewFile(int new_fd) {
  if (new_fd >= 0) {
    fs_.Close(file_.fd);
    if (lock_fd_ >= 0) fs_.Close(lock_fd_);
    lock_fd_ = -1;
    file_.fd = new_fd;
    file_.write_error = 0;
  }
  struct stat now;
  if (fs_.Stat(file_.fd, &now) == 0) file_.identity = now;
}

bool EditSession::WriteHeld(FLAC__Metadata_Chain* chain, bool use_padding,
                            const FileTimes* kept_times, bool in_place, std::string_view head,
                            std::optional<SignalHold>* hold, WriteFailure* failure, int* new_fd) {
  if (file_.write_error == EACCES) {
    failure->status = FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE;
    return false;
  }
  if (file_.write_error != 0) {
    ReportFailure(file_, file_.write_error, "open", file_.path + " for writing");
    failure->status = FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
    failure->explanation = "";
    return false;
  }
  // A rewrite looks before it copies the audio, and again at its end; the
  // in-place write, built in memory, looks once, right before its write.
  if (!in_place && !StillTheFileRead(file_)) {
    failure->reported = true;
    return ReportChangedMeanwhile(file_);
  }
  // Refused before the first byte, rather than found out after the write.
  if (const char* lost = WhatAWriteCannotGiveBack(file_); lost != nullptr) {
    fflush(stdout);
    Diagnostic("%s: ERROR: a write would %s; nothing was written\n", file_.name, lost);
    failure->reported = true;
    return false;
  }
  if (in_place) return WriteInPlace(chain, use_padding, kept_times, head, hold, failure);
  bool ok = false;
  if (ogg_) {
    ok = WriteOggFlacChain(chain, file_, kept_times, &failure->status, &failure->explanation,
                           new_fd);
  } else if (remove_id3v2_ && id3v2_length_ > 0) {
    ok = RewriteFile(file_, kept_times, Id3v2DroppingWriter(chain, use_padding, id3v2_length_),
                     &failure->status, new_fd);
  } else {
    const NewFileWriter write = [chain, use_padding](FILE* old_file, FILE* new_file) {
      return FLAC__metadata_chain_write_with_callbacks_and_tempfile(
                 chain, use_padding, old_file, kStdioCallbacks, new_file, kStdioCallbacks)
                 ? FLAC__METADATA_CHAIN_STATUS_OK
                 : FLAC__metadata_chain_status(chain);
    };
    ok = RewriteFile(file_, kept_times, write, &failure->status, new_fd);
  }
  // A rewrite that failed with nothing to add found the file changed.
  if (!ok && failure->status == FLAC__METADATA_CHAIN_STATUS_OK) failure->reported = true;
  return ok;
}

// Written in place, the file keeps its owner, attributes and links by itself;
// what a write takes away (set-id bits, capabilities) is given back after it,
// and the times go on after the last byte, or the write would move them again
// (WriteRegion). head is the file's start as Read read it.
bool EditSession::WriteInPlace(FLAC__Metadata_Chain* chain, bool use_padding,
                               const FileTimes* kept_times, std::string_view head,
                               std::optional<SignalHold>* hold, WriteFailure* failure) {
  Region region;
  failure->status = WriteToRegion(chain, use_padding, &region);
  if (failure->status != FLAC__METADATA_CHAIN_STATUS_OK) return false;
  bool changed = false;
  if (!WriteRegion(file_, region.bytes, region.start, kept_times, &changed, head, hold)) {
    failure->status = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
    failure->reported = changed;
    return false;
  }
  file_.made_writable = false;
  return true;
}

ChainRead LoadChain(EditSession& session, FLAC__Metadata_Chain* chain) {
  const ChainRead read = session.Read(chain);
  if (read != ChainRead::kFailed) return read;
  const char* name = session.name();
  const FLAC__Metadata_ChainStatus status = FLAC__metadata_chain_status(chain);
  // libFLAC's Ogg reader calls whatever it cannot read an internal error.
  if (session.ogg() && status == FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR) {
    const std::string explanation = ExplainOggReadFailure(name);
    ChainStatusExplained(FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                         explanation.empty() ? nullptr : explanation.c_str(),
                         "%s: ERROR: reading metadata", name);
  } else {
    const char* explanation = status == FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE
                                  ? OpenFailureExplanation(session.open_error())
                                  : nullptr;
    ChainStatusExplained(status, explanation, "%s: ERROR: reading metadata", name);
  }
  return ChainRead::kFailed;
}

bool SaveEditedChain(EditSession& session, FLAC__Metadata_Chain* chain, bool use_padding,
                     const FileTimes* kept_times) {
  if (use_padding) FLAC__metadata_chain_sort_padding(chain);
  WriteFailure failure;
  if (session.Write(chain, use_padding, kept_times, &failure)) return true;
  if (!failure.reported) {
    ChainStatusExplained(failure.status, failure.explanation, "%s: ERROR: writing FLAC file",
                         session.name());
  }
  return false;
}

ChainRead ReadChain(FLAC__Metadata_Chain* chain, const char* name) {
  EditSession session(name, EditAccess::kRead);
  session.Open();
  return session.Read(chain);
}
