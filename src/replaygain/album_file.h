// One file of a ReplayGain album as the run holds it: opened once in its edit
// session, and locked, from the first read of its metadata through the
// decode to the write of its tags (for a scan, to the end of its album).
//
// A run holds at most HeldSessionLimit() files open at once. A file beyond
// that is read and closed again; its decode and its write each open it anew,
// and each open must find the very file first read (device, inode, size,
// modification and change times): a file changed in between is refused.
#ifndef TAGSMITH_REPLAYGAIN_ALBUM_FILE_H_
#define TAGSMITH_REPLAYGAIN_ALBUM_FILE_H_

#include <FLAC/format.h>
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/flac_ptr.h"
#include "editing/edit_session.h"
#include "files/file_times.h"
#include "replaygain/track_decoder.h"

// How many files a run may hold open in their sessions at once: the
// descriptor limit (RLIMIT_NOFILE) less the descriptors open now and a
// reserve of 32 for the decodes of files not held, the rewrites (a new file,
// its folder) and the libraries; 0 when nothing is left.
size_t HeldSessionLimit();

class AlbumFile : public TrackFile {
 public:
  // A file by its name; fs is where every call of its sessions goes.
  explicit AlbumFile(std::string name, FileSystem& fs = RealFileSystem());

  // The first read: opens the session (locked when held), reads the
  // metadata, warns of an ID3v2 tag (with warn_of_id3v2), refuses a damaged chain when writes is
  // set (CheckChainWritable) and an Ogg FLAC file that cannot be rewritten, and
  // keeps the STREAMINFO block and a copy of the first VORBIS_COMMENT block.
  // With hold, the session stays open (and locked) until Close(); without,
  // the file is read without a lock and closed again. Returns what became
  // of it, after reporting why a file cannot be used.
  enum class ReadOutcome {
    kRead,
    kUnreadable,  // cannot be opened, locked or read, or refused as damaged
    kRefused,     // read, but an Ogg FLAC file that cannot be rewritten
  };
  ReadOutcome Read(bool writes, bool hold, bool warn_of_id3v2 = true);

  // The run's other operations read (and may have written) the file before
  // ReplayGain: Adopt() takes over their session, still open and locked,
  // whose descriptor holds the file as they left it; the next Read() reads
  // it again through that session and holds it. ExpectIdentity() is for a
  // file they closed again (beyond HeldSessionLimit()): the next Read()
  // opens it anew and must find the file as they left it (device, inode,
  // size and times), or refuses it with "<name>: ERROR: the file changed
  // after it was first read". Either way the file goes on from one
  // ReplayGain operation to the next: each write takes the file's identity
  // again, which the next operation's opens are checked against.
  void Adopt(std::unique_ptr<EditSession> session);
  void ExpectIdentity(const struct stat& identity);
  // With kept, Close() leaves the session open, and a later operation of the
  // run goes on with it as with an adopted one (its writes taking the file's
  // identity again).
  void set_kept(bool kept) {
    kept_ = kept;
    goes_on_ = goes_on_ || kept;
  }
  bool kept() const { return kept_; }
  bool adopted() const { return adopted_; }

  const FLAC__StreamMetadata_StreamInfo& stream_info() const { return stream_info_; }
  // The first VORBIS_COMMENT block as read, or null when the file has none
  // or its chain was read damaged.
  const FLAC__StreamMetadata* comments() const { return comments_.get(); }
  bool held() const { return session_ != nullptr; }

  // Lets update change the file's VORBIS_COMMENT block (a new one after the
  // last block when it has none; update returns false only when memory ran
  // out) and writes the file, padding used and sorted, with the times
  // *kept_times when set; a read-only file is made owner-writable for the
  // write and gets its mode back. The chain is read again through the
  // session, opened for the write when the file was not held. Returns null
  // on success, "" when the failure has been reported, else the reason for
  // "<name>: ERROR: writing tags (<reason>)".
  const char* WriteTags(const std::function<bool(FLAC__StreamMetadata*)>& update,
                        const FileTimes* kept_times);

  // Closes the session, which releases the lock; a kept one (set_kept)
  // stays open.
  void Close();

  // TrackFile: a held file is decoded through its session; any other is
  // opened for reading, and must still be the file first read (when it was
  // read), then closed again by EndDecode().
  const char* name() const override { return name_.c_str(); }
  const char* BeginDecode(int* open_error) override;
  void EndDecode() override { decoding_.reset(); }
  FileSystem& fs() const override { return fs_; }
  int fd() const override;
  bool ogg() const override;

 private:
  // Whether st is the file first read.
  bool SameAsRead(const struct stat& st) const;

  std::string name_;
  FileSystem& fs_;
  std::unique_ptr<EditSession> session_;   // while held
  std::unique_ptr<EditSession> decoding_;  // a session for one decode
  bool read_ = false;
  struct stat identity_ = {};  // at the first read, before any change of mode
  // The run's other operations had the file (Adopt, ExpectIdentity): every
  // session goes on after its writes, and identity_ is what the next first
  // read must find.
  bool goes_on_ = false;
  bool adopted_ = false;  // session_ came from Adopt() or a kept Close() and is open
  bool kept_ = false;
  FLAC__StreamMetadata_StreamInfo stream_info_ = {};
  BlockPtr comments_;
};

#endif  // TAGSMITH_REPLAYGAIN_ALBUM_FILE_H_
