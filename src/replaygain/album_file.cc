#include "replaygain/album_file.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "editing/chain_error_report.h"
#include "editing/chain_io.h"
#include "editing/comment_block.h"
#include "files/open_file.h"
#include "formats/id3v2.h"
#include "formats/ogg_flac_write.h"

namespace {

constexpr size_t kReservedDescriptors = 32;
constexpr char kMemoryError[] = "memory allocation error";
constexpr char kReported[] = "";

// The descriptors this process has open, or a guess of the three standard
// ones when that cannot be seen.
size_t OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 3;
  size_t count = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count > 0 ? count - 1 : 0;  // the folder's own descriptor
}

const char* ChainStatusText(FLAC__Metadata_Chain* chain) {
  return FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)];
}

}  // namespace

size_t HeldSessionLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const size_t used = OpenDescriptors() + kReservedDescriptors;
  const auto most = static_cast<size_t>(limit.rlim_cur);
  return most > used ? most - used : 0;
}

AlbumFile::AlbumFile(std::string name, FileSystem& fs) : name_(std::move(name)), fs_(fs) {}

void AlbumFile::Adopt(std::unique_ptr<EditSession> session) {
  session->GoOnAfterWrites();
  session->MakeWritableForWrites();
  identity_ = session->file().identity;
  session_ = std::move(session);
  read_ = goes_on_ = adopted_ = true;
}

void AlbumFile::ExpectIdentity(const struct stat& identity) {
  identity_ = identity;
  read_ = goes_on_ = true;
}

void AlbumFile::Close() {
  if (!session_) return;
  if (kept_) {
    adopted_ = true;  // the next operation's
    return;
  }
  session_.reset();
  adopted_ = false;
}

AlbumFile::ReadOutcome AlbumFile::Read(bool writes, bool hold, bool warn_of_id3v2) {
  // A held file is locked, also for a scan, so that no other edit changes
  // the bytes its decode reads; one that is not held is read without its
  // lock: the session that writes it later takes the lock and checks that it
  // is the file read.
  const EditAccess access = session_ || !hold ? EditAccess::kRead
                            : writes          ? EditAccess::kWriteMakingWritable
                                              : EditAccess::kReadLocked;
  comments_.reset();
  // An adopted session that cannot be used is closed with this call.
  std::unique_ptr<EditSession> session = std::move(session_);
  const bool adopted = std::exchange(adopted_, false);
  if (!session) {
    session = std::make_unique<EditSession>(name_.c_str(), access, fs_);
    if (goes_on_) session->GoOnAfterWrites();
    if (!session->Open()) return ReadOutcome::kUnreadable;
    struct stat st;
    if (read_ && session->file().fd >= 0 &&
        (fs_.Stat(session->file().fd, &st) != 0 || !SameAsRead(st))) {
      fflush(stdout);
      Diagnostic("%s: ERROR: the file changed after it was first read\n", name());
      return ReadOutcome::kUnreadable;
    }
  } else {
    hold = true;
  }
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) FatalError("out of memory allocating chain");
  const ChainRead read = LoadChain(*session, chain.get());
  if (read == ChainRead::kFailed) return ReadOutcome::kUnreadable;
  // WriteTags reads the chain again: what this read kept for a write would
  // only cost each file of the album its memory while the album is held.
  session->ForgetWhatWasRead();
  if (warn_of_id3v2 && session->id3v2_length() > 0) WarnOfId3v2Tag(name(), session->id3v2_length());
  if (writes && !CheckChainWritable(read, name())) return ReadOutcome::kUnreadable;
  if (session->ogg()) {
    FLAC__Metadata_ChainStatus status;
    const char* explanation = nullptr;
    if (!CheckOggFlacFileAt(session->file().fd, &status, &explanation)) {
      ChainStatusExplained(status, explanation, "%s: ERROR: checking Ogg FLAC stream", name());
      return ReadOutcome::kRefused;
    }
  }
  IteratorPtr it(FLAC__metadata_iterator_new());
  if (!it) FatalError("out of memory allocating iterator");
  FLAC__metadata_iterator_init(it.get(), chain.get());
  // A chain that reads always begins with its STREAMINFO block.
  stream_info_ = FLAC__metadata_iterator_get_block(it.get())->data.stream_info;
  if (read == ChainRead::kIntact) {
    if (const FLAC__StreamMetadata* block = FindVorbisComment(it.get())) {
      comments_.reset(FLAC__metadata_object_clone(block));
      if (!comments_) FatalError("out of memory allocating VORBIS_COMMENT block");
    }
  }
  if (!hold) {
    if (fs_.Stat(session->file().fd, &identity_) != 0) {
      ReportFailure(session->file(), errno, "examine", session->file().path);
      return ReadOutcome::kUnreadable;
    }
  } else {
    identity_ = session->file().identity;
  }
  read_ = true;
  if (hold) session_ = std::move(session);
  adopted_ = adopted;
  return ReadOutcome::kRead;
}

bool AlbumFile::SameAsRead(const struct stat& st) const {
  return SameInodeUnchanged(st, identity_);
}

const char* AlbumFile::BeginDecode(int* open_error) {
  if (session_) return nullptr;
  decoding_ = std::make_unique<EditSession>(name(), EditAccess::kRead, fs_);
  decoding_->Open();
  if (decoding_->file().fd < 0) {
    *open_error = errno;
    decoding_.reset();
    return "initializing decoder";
  }
  struct stat st;
  if (read_ && (fs_.Stat(decoding_->file().fd, &st) != 0 || !SameAsRead(st))) {
    decoding_.reset();
    return "the file changed after it was first read";
  }
  return nullptr;
}

int AlbumFile::fd() const {
  return (session_ ? session_ : decoding_)->file().fd;
}

bool AlbumFile::ogg() const {
  return (session_ ? session_ : decoding_)->ogg();
}

const char* AlbumFile::WriteTags(const std::function<bool(FLAC__StreamMetadata*)>& update,
                                 const FileTimes* kept_times) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) return kMemoryError;
  if (!session_) {
    // A read-only file is made owner-writable for the write, and gets its
    // mode back afterwards whether or not the write worked.
    session_ = std::make_unique<EditSession>(name(), EditAccess::kWriteMakingWritable, fs_);
    if (goes_on_) session_->GoOnAfterWrites();
    if (!session_->Open()) return kReported;
    const OpenFile& file = session_->file();
    if (file.fd >= 0 && read_ && !SameAsRead(file.identity)) {
      fflush(stdout);
      Diagnostic("%s: ERROR: the file changed while it was being edited; nothing was written\n",
                 name());
      return kReported;
    }
  }
  switch (session_->Read(chain.get())) {
    case ChainRead::kFailed:
      return ChainStatusText(chain.get());
    case ChainRead::kDamaged:
      return FLAC__Metadata_ChainStatusString[FLAC__METADATA_CHAIN_STATUS_BAD_METADATA];
    case ChainRead::kIntact:
      break;
  }
  IteratorPtr it(FLAC__metadata_iterator_new());
  if (!it) return kMemoryError;
  FLAC__metadata_iterator_init(it.get(), chain.get());
  FLAC__StreamMetadata* block = FindVorbisComment(it.get());
  if (block == nullptr) {
    bool out_of_memory = false;
    block = AddVorbisComment(it.get(), &out_of_memory);
    if (block == nullptr) return out_of_memory ? kMemoryError : ChainStatusText(chain.get());
  }
  if (!update(block)) return kMemoryError;
  FLAC__metadata_chain_sort_padding(chain.get());
  WriteFailure written;
  if (session_->Write(chain.get(), true, kept_times, &written)) {
    // What a later operation of the run must find.
    if (goes_on_) identity_ = session_->file().identity;
    return nullptr;
  }
  return written.reported ? kReported : FLAC__Metadata_ChainStatusString[written.status];
}
