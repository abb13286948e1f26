// The one way a FLAC file is read for an edit and written back. A session
// opens the file once (symbolic links resolved), locks it for the whole
// read-edit-write, records what identifies it, reads its chain through that
// descriptor and writes through it, after checking that the file is still the
// one it read. The shorthand run, the major operations and ReplayGain hand it
// a chain and a policy; none of them opens the file by its name again.
//
//   EditSession session(name, EditAccess::kWrite);
//   if (!session.Open()) return false;          // reported
//   const ChainRead read = LoadChain(session, chain);
//   ... edit the chain ...
//   return SaveEditedChain(session, chain, use_padding, kept_times);
#ifndef TAGSMITH_EDITING_EDIT_SESSION_H_
#define TAGSMITH_EDITING_EDIT_SESSION_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editing/chain_io.h"
#include "files/file_system.h"
#include "files/file_times.h"
#include "files/open_file.h"
#include "files/signal_hold.h"

enum class EditAccess {
  kRead,  // only read: no lock, nothing written
  // Only read, opened for reading alone, but locked as an edit locks, so
  // that no edit changes the file while it is read (a decode of its audio).
  kReadLocked,
  kWrite,  // locked; written when the process may write the file
  // As kWrite, and a file whose owner lacks write permission is made
  // owner-writable for the write and given its mode back afterwards: the
  // ReplayGain tags of an album go into each of its files, a read-only one
  // too, and that file keeps its mode.
  kWriteMakingWritable,
};

// Why a write failed, for ChainStatusExplained.
struct WriteFailure {
  FLAC__Metadata_ChainStatus status = FLAC__METADATA_CHAIN_STATUS_OK;
  const char* explanation = nullptr;  // in place of the status's own; "" for none
  bool reported = false;              // the session has said all there is to say
};

class EditSession {
 public:
  // Ogg FLAC or native by the name (IsOggFlacName).
  EditSession(const char* name, EditAccess access, FileSystem& fs = RealFileSystem());
  ~EditSession();  // gives a file made writable its mode back, unlocks, closes
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;

  // Opens the file. Every session puts back the journal that a kill left
  // (PutBackJournal), a session that only reads too, taking the lock for it.
  // For writing it locks the file: a lock that another edit
  // holds longer than the wait allowed (TAGSMITH_LOCK_WAIT seconds when it
  // holds a whole number, else 10), a complete copy left by an
  // interrupted copy-back (CopyBackName), or a failing call is reported and
  // gives false. A file that cannot be opened at all gives true: Read
  // reports it, in the words of libFLAC's chain status, as every other
  // failed read is reported.
  bool Open();

  // Reads the chain (ReadChainFrom), or when the file could not be opened
  // gives libFLAC's own reason in the chain's status.
  ChainRead Read(FLAC__Metadata_Chain* chain);
  // Lets go of the file's first bytes that Read kept for the next Write (up
  // to 16 KB): for a session held long before its write, which reads the
  // chain again first (an album's files wait for their decode).
  void ForgetWhatWasRead() { head_ = FileHead{}; }

  // Writes the chain back. When the change fits, the new metadata is built in
  // memory and the bytes that differ from the file's are written over them
  // (WriteRegion: one positioned write within a page, else through a
  // journal); otherwise the whole file is rewritten (RewriteFile; Ogg FLAC
  // always, by WriteOggFlacChain; a file whose ID3v2 tag is to go, by
  // Id3v2DroppingWriter). Refused: a chain whose block lengths do not match
  // their contents (BAD_METADATA), a file this process may not write
  // (NOT_WRITABLE, or ERROR_OPENING_FILE with the system's reason reported),
  // a file that changed since it was read, looked at before a rewrite and
  // right before the in-place write, the rename or the copy-back ("<name>:
  // ERROR: the file changed while it was being edited; nothing was written",
  // reported), a file a write would take something from that this process
  // cannot give back (WhatAWriteCannotGiveBack: "<name>: ERROR: a write would
  // ...; nothing was written", reported). SIGINT, SIGTERM, SIGHUP and SIGQUIT
  // are held from before the first write (before a kWriteMakingWritable file
  // is made writable) until the file is complete (and has its mode back); one
  // that came meanwhile takes effect on return. An in-place write that is one
  // positioned write within a page, with nothing after it (no mode or
  // capability to give back, no times to set), needs no hold: no signal cuts
  // it, and one that comes before it ends the process with the file as it
  // was. With kept_times both times are set to them, to the nanosecond.
  bool Write(FLAC__Metadata_Chain* chain, bool use_padding, const FileTimes* kept_times,
             WriteFailure* failure);

  // The session goes on with the file after each Write that works: a rewrite
  // that put a new file in its place by a rename hands the session the new
  // file's descriptor, locked before the rename, and the session's identity
  // of the file is taken again from its descriptor, so that a later Read and
  // Write find the file as written (and a change by anyone else after it).
  void GoOnAfterWrites() { goes_on_ = true; }
  // The writes from now on may make a file whose owner lacks write
  // permission owner-writable, as EditAccess::kWriteMakingWritable does.
  void MakeWritableForWrites() { making_writable_ = true; }

  // The length of the ID3v2 tag in front of the native FLAC stream that Read
  // read (Id3v2TagLength), 0 for none.
  uint32_t id3v2_length() const { return id3v2_length_; }
  // The next Write rewrites the whole file without that tag.
  void RemoveId3v2Tag() { remove_id3v2_ = true; }

  bool ogg() const { return ogg_; }
  // Why the file could not be opened (errno), 0 when it was.
  int open_error() const { return open_error_; }
  const char* name() const { return file_.name; }
  const OpenFile& file() const { return file_; }

 private:
  bool OpenForWriting();
  bool OpenByPath();
  void SetNames();  // prefix, base and folder from path
  bool PutBackBeforeReading();
  void OpenAgainForWriting();
  bool DealWithLeftovers(bool may_be_marked);  // false: the inode has no leftover mark
  bool Lock(bool* waited);                     // *waited set when the lock was not free at once
  void MakeWritable();
  bool WriteHeld(FLAC__Metadata_Chain* chain, bool use_padding, const FileTimes* kept_times,
                 bool in_place, std::string_view head, std::optional<SignalHold>* hold,
                 WriteFailure* failure, int* new_fd);
  bool WriteInPlace(FLAC__Metadata_Chain* chain, bool use_padding, const FileTimes* kept_times,
                    std::string_view head, std::optional<SignalHold>* hold, WriteFailure* failure);
  void TakeOverNewFile(int new_fd);

  FileSystem& fs_;
  const EditAccess access_;
  const bool ogg_;
  OpenFile file_;
  int lock_fd_ = -1;  // the descriptor that holds the lock, when not file_.fd
  uint32_t id3v2_length_ = 0;
  int open_error_ = 0;
  FileHead head_;  // the file's first bytes as Read read them
  bool remove_id3v2_ = false;
  bool goes_on_ = false;          // GoOnAfterWrites()
  bool making_writable_ = false;  // kWriteMakingWritable, or MakeWritableForWrites()
};

// Reads the chain as EditSession::Read does and reports a failure (kFailed)
// as "<name>: ERROR: reading metadata" with the chain's status; a file read
// as Ogg FLAC that holds something else (native FLAC, another Ogg stream)
// gets the not-a-FLAC-file status and a line on what it holds.
ChainRead LoadChain(EditSession& session, FLAC__Metadata_Chain* chain);

// The write that ends an edit: sorts the padding to the end when padding may
// be used, writes the chain with EditSession::Write and reports a failure as
// "<name>: ERROR: writing FLAC file" with its status. Returns false when the
// write failed.
bool SaveEditedChain(EditSession& session, FLAC__Metadata_Chain* chain, bool use_padding,
                     const FileTimes* kept_times);

// Reads the named file's chain through a session that only reads, without
// reporting anything (for probes of a file and for tests).
ChainRead ReadChain(FLAC__Metadata_Chain* chain, const char* name);

#endif  // TAGSMITH_EDITING_EDIT_SESSION_H_
