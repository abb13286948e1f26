#include "editing/journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
// XXH3's state as a type of its own, to keep it on the stack.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#if defined(__x86_64__) && __has_include(<xxh_x86dispatch.h>)
// The same hashes with the widest vectors the processor has, chosen at run
// time: twice as fast as the plain functions' SSE2.
#include <xxh_x86dispatch.h>
#define TAGSMITH_XXH3_DISPATCH 1
#endif
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/diagnostics.h"
#include "files/signal_hold.h"

namespace {

constexpr char kMagic[] = "tagsmith journal";  // its 16 bytes, without the terminator
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr uint32_t kPiece = 4096;
// The header's fields before its checksum.
constexpr size_t kHeaderFields = 72;

// The journal's versions: 3 (written) has XXH3's 64 bits and its old bytes
// and its length at multiples of kAlign; 2 (still read and put back) the same
// checksums and no padding; 1 (written by earlier releases, still read and
// put back) zlib's CRC-32 and no padding.
constexpr uint32_t kVersion = 3;
constexpr uint32_t kUnpaddedVersion = 2;
constexpr uint32_t kCrcVersion = 1;
// What a write past the page cache (O_DIRECT) needs: its memory, its file
// offset and its length at multiples of this (a disk's logical block is at
// most this long).
constexpr size_t kAlign = 4096;

size_t RoundUp(size_t size) {
  return (size + kAlign - 1) / kAlign * kAlign;
}

void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

void PutAt(char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>(value >> (8 * i));
}

uint64_t Get(const char* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(at[i]);
  return value;
}

uint32_t Crc(const char* data, size_t size, uint32_t crc = 0) {
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data), n));
    data += n;
    size -= n;
  }
  return crc;
}

// The length of a checksum of the version, and the checksum of some bytes.
int SumBytes(uint32_t version) {
  return version == kCrcVersion ? 4 : 8;
}
uint64_t Xxh3(const char* data, size_t size) {
#ifdef TAGSMITH_XXH3_DISPATCH
  return XXH3_64bits_dispatch(data, size);
#else
  return XXH3_64bits(data, size);
#endif
}
uint64_t Sum(uint32_t version, const char* data, size_t size) {
  return version == kCrcVersion ? Crc(data, size) : Xxh3(data, size);
}
size_t HeaderSize(uint32_t version) {
  return kHeaderFields + static_cast<size_t>(SumBytes(version));
}

// The checksum of the journal's body (everything after its header), made of
// the pieces it is written from.
class BodySum {
 public:
  BodySum() {
    XXH3_INITSTATE(&state_);
    XXH3_64bits_reset(&state_);
  }
  void Add(const char* data, size_t size) {
#ifdef TAGSMITH_XXH3_DISPATCH
    XXH3_64bits_update_dispatch(&state_, data, size);
#else
    XXH3_64bits_update(&state_, data, size);
#endif
  }
  uint64_t Value() const {
    return XXH3_64bits_digest(&state_);
  }

 private:
  XXH3_state_t state_;
};

// The region [offset, offset + length) is cut into pieces at the multiples of
// kPiece of the file offset: piece i runs from PieceStart(i) to PieceStart(i + 1)
// (counted from the region's start, the last one cut at its end).
struct Pieces {
  off_t offset;
  size_t length;
  size_t Count() const {
    if (length == 0) return 0;
    const uint64_t first = static_cast<uint64_t>(offset) / kPiece;
    const uint64_t last = (static_cast<uint64_t>(offset) + length - 1) / kPiece;
    return static_cast<size_t>(last - first + 1);
  }
  size_t Start(size_t i) const {
    if (i == 0) return 0;
    const uint64_t at = (static_cast<uint64_t>(offset) / kPiece + i) * kPiece;
    return std::min(static_cast<size_t>(at - static_cast<uint64_t>(offset)), length);
  }
};

// Where the parts of a journal stand: the old bytes, the checksums of the new
// pieces, the checksum of the body (everything from the header's end to it),
// and the journal's length.
struct Layout {
  size_t old_at, checksums_at, trailer_at, size;
};
Layout JournalLayout(uint32_t version, size_t capability, size_t length, size_t count) {
  const size_t sum_bytes = static_cast<size_t>(SumBytes(version));
  const size_t front = HeaderSize(version) + capability;
  Layout layout;
  layout.old_at = version == kVersion ? RoundUp(front) : front;
  layout.checksums_at = layout.old_at + (version == kVersion ? RoundUp(length) : length);
  layout.trailer_at = layout.checksums_at + sum_bytes * count;
  layout.size = layout.trailer_at + sum_bytes;
  if (version == kVersion) layout.size = RoundUp(layout.size);
  return layout;
}

// Memory for a journal as it goes to the disk: zeroed, aligned for a write
// past the page cache, in huge pages where it is large (a disk takes a write
// from a few large pieces of memory much faster than from many small ones).
class JournalBuffer {
 public:
  explicit JournalBuffer(size_t size) : size_(size + kHuge) {
    void* at = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    map_ = static_cast<char*>(at);
    const uintptr_t start = reinterpret_cast<uintptr_t>(map_);
    data_ = map_ + ((start + kHuge - 1) / kHuge * kHuge - start);
    if (size >= kHuge) madvise(data_, size, MADV_HUGEPAGE);
  }
  ~JournalBuffer() {
    if (map_ != nullptr) munmap(map_, size_);
  }
  JournalBuffer(const JournalBuffer&) = delete;
  JournalBuffer& operator=(const JournalBuffer&) = delete;
  char* data() const { return data_; }

 private:
  static constexpr size_t kHuge = size_t{2} << 20;
  size_t size_;
  char* map_ = nullptr;
  char* data_ = nullptr;
};

// Turns writing past the page cache on or off for fd; false where the file
// system has no such writes.
bool SetDirect(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// Reads size bytes at offset into *bytes (fewer at the end of the file).
int ReadAllAt(FileSystem& fs, int fd, off_t offset, size_t size, std::string* bytes) {
  bytes->resize(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n =
        fs.ReadAt(fd, bytes->data() + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes->resize(got);
  return 0;
}

// Where a and b, of size bytes each, first differ (size when they do not):
// large blocks with memcmp, then small ones, then bytes.
constexpr size_t kCompareBlocks[] = {4096, 64};
size_t FirstDifference(const char* a, const char* b, size_t size) {
  size_t at = 0;
  for (const size_t block : kCompareBlocks) {
    while (at + block <= size && memcmp(a + at, b + at, block) == 0) at += block;
  }
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

// The start of the longest tail of a[from, end) that equals b's.
size_t StartOfSameTail(const char* a, const char* b, size_t from, size_t end) {
  for (const size_t block : kCompareBlocks) {
    while (end >= from + block && memcmp(a + end - block, b + end - block, block) == 0) {
      end -= block;
    }
  }
  while (end > from && a[end - 1] == b[end - 1]) --end;
  return end;
}

// The folder's descriptor, to create the journal in and to sync; one the
// process may write and search but not read is synced with its whole
// filesystem.
struct Folder {
  explicit Folder(const OpenFile& file) : fs(*file.fs) {
    fd = fs.Open(AT_FDCWD, file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0 && errno == EACCES) {
      fd = fs.Open(AT_FDCWD, file.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      readable = false;
    }
    if (fd < 0) error = errno;
  }
  ~Folder() {
    if (fd >= 0) fs.Close(fd);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int Sync(int file_fd) const { return readable ? fs.Sync(fd) : fs.SyncFileSystem(file_fd); }

  FileSystem& fs;
  int fd = -1;
  int error = 0;  // why it could not be opened
  bool readable = true;
};

// Errors that say the folder takes no new name from this process, where the
// write goes on without a journal as an in-place write always could.
bool FolderRefusesNames(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// One journaled write: the journal exists from Keep until Finish or the end.
class Journal {
 public:
  explicit Journal(const OpenFile& file)
      : file_(file), fs_(*file.fs), folder_(file), name_(JournalName(file)) {}
  ~Journal() {
    if (fd_ >= 0) fs_.Close(fd_);
    if (held_) return;
    if (remove_) fs_.Unlink(folder_.fd, name_.c_str());
    if (marked_) file_.fs->RemoveAttribute(file_.fd, kLeftoverMark);
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Writes and syncs the journal of the region [offset, offset + length),
  // old and now its bytes before and after, then its name, then marks the
  // file. *refused when the folder takes no new name (nothing reported).
  bool Keep(const char* old, const char* now, size_t length, off_t offset, bool* refused) {
    *refused = false;
    if (folder_.fd < 0) {
      if (FolderRefusesNames(folder_.error)) return *refused = true;
      return ReportFailure(file_, folder_.error, "open the folder", file_.folder);
    }
    // The mark first: a journal cut short by a kill is then found, and
    // removed, from any name of the file.
    if (!MarkLeftover(file_, name_, &marked_)) return false;
    fd_ = fs_.Open(folder_.fd, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600);
    if (fd_ < 0) {
      if (FolderRefusesNames(errno)) return *refused = true;
      return ReportFailure(file_, errno, "create the journal", Path());
    }
    remove_ = true;
    const std::string capability = file_.has_capability ? file_.capability : "";
    const Pieces pieces{offset, length};
    const Layout layout = JournalLayout(kVersion, capability.size(), length, pieces.Count());
    const JournalBuffer buffer(layout.size);
    char* const journal = buffer.data();
    if (journal == nullptr) return ReportFailure(file_, ENOMEM, "write the journal", Path());
    std::string head;
    head.append(kMagic, kMagicSize);
    Put(&head, kVersion, 4);
    Put(&head, kPiece, 4);
    Put(&head, file_.identity.st_dev, 8);
    Put(&head, file_.identity.st_ino, 8);
    Put(&head, static_cast<uint64_t>(file_.identity.st_size), 8);
    Put(&head, static_cast<uint64_t>(offset), 8);
    Put(&head, length, 8);
    Put(&head, file_.mode, 4);
    Put(&head, capability.size(), 4);
    Put(&head, Sum(kVersion, head.data(), head.size()), SumBytes(kVersion));
    head += capability;
    memcpy(journal, head.data(), head.size());
    // The old bytes summed as they are copied, while they are in the cache.
    const size_t header_size = HeaderSize(kVersion);
    BodySum body;
    body.Add(journal + header_size, layout.old_at - header_size);
    constexpr size_t kChunk = 128 * 1024;
    for (size_t at = 0; at < length; at += kChunk) {
      const size_t n = std::min(kChunk, length - at);
      memcpy(journal + layout.old_at + at, old + at, n);
      body.Add(journal + layout.old_at + at, n);
    }
    body.Add(journal + layout.old_at + length, layout.checksums_at - layout.old_at - length);
    const int sum_bytes = SumBytes(kVersion);
    char* sums = journal + layout.checksums_at;
    for (size_t i = 0; i < pieces.Count(); ++i) {
      PutAt(sums + static_cast<size_t>(sum_bytes) * i,
            Sum(kVersion, now + pieces.Start(i), pieces.Start(i + 1) - pieces.Start(i)), sum_bytes);
    }
    body.Add(sums, layout.trailer_at - layout.checksums_at);
    PutAt(journal + layout.trailer_at, body.Value(), sum_bytes);
    // Past the page cache where the file system allows it: the journal is
    // read again only after a crash, and its pages would only be made,
    // written back and freed; its sync then has little left to wait for.
    const bool direct = SetDirect(fd_, true);
    size_t done = 0;
    int error = WriteAllAt(fs_, fd_, journal, layout.size, 0, &done);
    if (error == EINVAL && direct && SetDirect(fd_, false)) {
      error = WriteAllAt(fs_, fd_, journal, layout.size, 0, &done);
    }
    if (error != 0) return ReportFailure(file_, error, "write the journal", Path());
    if (fs_.SyncData(fd_) != 0) return ReportFailure(file_, errno, "sync the journal", Path());
    if (folder_.Sync(fd_) != 0) return ReportFailure(file_, errno, "sync the folder", file_.folder);
    return true;
  }

  // From the file's first byte on, the journal stays whatever happens until
  // Finish: a write that fails leaves it for the next run to put back.
  void Hold() { held_ = true; }

  // The file holds the new bytes and is synced: the journal goes, then the
  // mark.
  bool Finish() {
    if (fs_.Unlink(folder_.fd, name_.c_str()) != 0) {
      return ReportFailure(file_, errno, "remove the journal", Path());
    }
    held_ = false;
    remove_ = false;
    // Its removal is not synced: a journal that a power cut brings back puts
    // the old bytes back, and the file is then the old one.
    const bool marked = marked_;
    marked_ = false;
    return !marked || UnmarkLeftover(file_);
  }

 private:
  std::string Path() const { return file_.prefix + name_; }

  const OpenFile& file_;
  FileSystem& fs_;
  Folder folder_;
  const std::string name_;
  int fd_ = -1;
  bool remove_ = false;
  bool marked_ = false;
  bool held_ = false;
};

// What a journal holds, once it was found whole.
struct Kept {
  uint32_t version = kVersion;
  uint64_t device = 0, inode = 0, file_size = 0, offset = 0, length = 0;
  mode_t mode = 0;
  std::string capability;
  std::string bytes;  // the whole journal; old bytes and checksums point into it
  size_t old_at = 0;
  size_t checksums_at = 0;
};

// Parses a journal; false when it is cut short or damaged.
bool ParseJournal(std::string bytes, Kept* kept) {
  if (bytes.size() < HeaderSize(kVersion) || bytes.compare(0, kMagicSize, kMagic) != 0) {
    return false;
  }
  const char* h = bytes.data();
  kept->version = static_cast<uint32_t>(Get(h + 16, 4));
  if (kept->version != kVersion && kept->version != kUnpaddedVersion &&
      kept->version != kCrcVersion) {
    return false;
  }
  const int sum_bytes = SumBytes(kept->version);
  const size_t header_size = HeaderSize(kept->version);
  if (Get(h + 20, 4) != kPiece ||
      Get(h + kHeaderFields, sum_bytes) != Sum(kept->version, h, kHeaderFields)) {
    return false;
  }
  kept->device = Get(h + 24, 8);
  kept->inode = Get(h + 32, 8);
  kept->file_size = Get(h + 40, 8);
  kept->offset = Get(h + 48, 8);
  kept->length = Get(h + 56, 8);
  kept->mode = static_cast<mode_t>(Get(h + 64, 4) & 07777);
  const uint64_t capability = Get(h + 68, 4);
  if (kept->offset > INT64_MAX / 2 || kept->length > bytes.size() || capability > bytes.size()) {
    return false;
  }
  const size_t count = Pieces{static_cast<off_t>(kept->offset), kept->length}.Count();
  const Layout layout = JournalLayout(kept->version, capability, kept->length, count);
  if (bytes.size() != layout.size) return false;
  if (Get(h + layout.trailer_at, sum_bytes) !=
      Sum(kept->version, h + header_size, layout.trailer_at - header_size)) {
    return false;
  }
  kept->capability.assign(h + header_size, capability);
  kept->old_at = layout.old_at;
  kept->checksums_at = layout.checksums_at;
  kept->bytes = std::move(bytes);
  return true;
}

// True when each piece of the file's region is the old one or the new one.
bool OldNewOrBoth(const Kept& kept, const std::string& now) {
  if (now.size() != kept.length) return false;
  const Pieces pieces{static_cast<off_t>(kept.offset), kept.length};
  const char* old = kept.bytes.data() + kept.old_at;
  const int sum_bytes = SumBytes(kept.version);
  for (size_t i = 0; i < pieces.Count(); ++i) {
    const size_t start = pieces.Start(i), size = pieces.Start(i + 1) - start;
    if (memcmp(now.data() + start, old + start, size) == 0) continue;
    const char* sum = kept.bytes.data() + kept.checksums_at + static_cast<size_t>(sum_bytes) * i;
    if (Sum(kept.version, now.data() + start, size) != Get(sum, sum_bytes)) return false;
  }
  return true;
}

}  // namespace

std::string JournalName(const OpenFile& file) {
  return ShortBase(file.base) + ".tagsmith-journal-" + InodeHex(file);
}

bool WriteRegion(const OpenFile& file, const std::string& bytes, off_t start,
                 const FileTimes* kept_times, bool* changed, std::string_view head,
                 std::optional<SignalHold>* hold) {
  *changed = false;
  FileSystem& fs = *file.fs;
  std::string read;
  std::string_view old;
  if (start >= 0 && static_cast<size_t>(start) + bytes.size() <= head.size()) {
    // The session read these bytes, and the last look below makes sure the
    // file has not changed since.
    old = head.substr(static_cast<size_t>(start), bytes.size());
  } else if (const int error = ReadAllAt(fs, file.fd, start, bytes.size(), &read); error != 0) {
    return ReportFailure(file, error, "read", file.path);
  } else {
    old = read;
  }
  // Only what differs: the head and the tail of the region that stay as
  // they are (the blocks before the edited one, padding over padding) are
  // left out.
  const size_t same_size = std::min(bytes.size(), old.size());
  size_t first = FirstDifference(bytes.data(), old.data(), same_size);
  size_t end = bytes.size();
  if (old.size() >= bytes.size()) end = StartOfSameTail(bytes.data(), old.data(), first, end);
  if (first == end) {
    // Nothing differs; one byte written as it is still moves the file's
    // times, as an edit always has.
    first = 0;
    end = std::min<size_t>(bytes.size(), 1);
  }
  const off_t offset = start + static_cast<off_t>(first);
  const size_t length = end - first;
  const long page_size = sysconf(_SC_PAGESIZE);
  const off_t page = page_size > 0 ? page_size : 4096;
  const bool one_page =
      length == 0 || offset / page == (offset + static_cast<off_t>(length) - 1) / page;

  // A kernel stops a write to a file only between pages (and before the
  // first), so one write within a page is made whole or not at all, a kill's
  // too; it needs the hold only when something must follow it.
  const bool follows = AWriteTakesSomething(file) || kept_times != nullptr;
  if (hold != nullptr && !hold->has_value() && (!one_page || follows)) hold->emplace();
  std::optional<Journal> journal;
  if (!one_page) {
    journal.emplace(file);
    bool refused = false;
    if (old.size() < end) {  // an in-place region never passes the end
      if (old.data() != read.data()) read.assign(old);
      read.resize(end, '\0');
      old = read;
    }
    if (!journal->Keep(old.data() + first, bytes.data() + first, length, offset, &refused)) {
      return false;
    }
    if (refused) journal.reset();
  }
  // The last look before the file's bytes change; the mark moved the change
  // time, so from there the size and the modification time tell.
  if (!LastLookBeforeWriting(
          file, one_page ? IdentityCheck::kEverything : IdentityCheck::kSizeAndModificationTime,
          changed)) {
    return false;
  }
  if (journal) journal->Hold();
  size_t written = 0;
  if (const int error = WriteAllAt(fs, file.fd, bytes.data() + first, length, offset, &written);
      error != 0) {
    return ReportFailure(file, error, "write", file.path);
  }
  if (!GiveBackWhatAWriteTook(file)) return false;
  if (kept_times != nullptr && fs.SetTimes(file.fd, kept_times->times) != 0) {
    return ReportFailure(file, errno, "set the times of", file.path);
  }
  if (!journal) return true;
  // The bytes only: a time lost to a power cut does no harm.
  if (fs.SyncData(file.fd) != 0) return ReportFailure(file, errno, "sync", file.path);
  return journal->Finish();
}

JournalFound PutBackJournal(OpenFile* file, const std::string& marked, bool by_name) {
  FileSystem& fs = *file->fs;
  struct stat st;
  std::string path = file->prefix + JournalName(*file);
  if (!by_name || fs.StatAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (marked.empty() || fs.StatAt(AT_FDCWD, marked.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return JournalFound::kNone;
    }
    path = marked;
  }
  const int fd = fs.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    ReportFailure(*file, errno, "open the journal", path);
    return JournalFound::kRefused;
  }
  std::string bytes;
  int error = fs.Stat(fd, &st) != 0 ? errno : 0;
  if (error == 0) error = ReadAllAt(fs, fd, 0, static_cast<size_t>(st.st_size), &bytes);
  fs.Close(fd);
  if (error != 0) {
    ReportFailure(*file, error, "read the journal", path);
    return JournalFound::kRefused;
  }
  Kept kept;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  OpenFile at_folder = *file;
  at_folder.folder = folder;
  const Folder journal_folder(at_folder);
  // A journal the file was never touched for goes. One this process may not
  // remove stays for a run that may; the file is whole meanwhile.
  const auto forget = [&]() {
    if (fs.Unlink(journal_folder.fd, name.c_str()) != 0) {
      if (FolderRefusesNames(errno)) return JournalFound::kNone;
      ReportFailure(*file, errno, "remove the journal", path);
      return JournalFound::kRefused;
    }
    if (file->write_error != 0) return JournalFound::kNone;
    return UnmarkLeftover(*file) ? JournalFound::kNone : JournalFound::kRefused;
  };
  if (!ParseJournal(std::move(bytes), &kept)) {
    return forget();  // cut short while it was written, before the file's first byte changed
  }
  if (kept.device != file->identity.st_dev || kept.inode != file->identity.st_ino) {
    return JournalFound::kNone;  // another file's
  }
  std::string now;
  error = ReadAllAt(fs, file->fd, static_cast<off_t>(kept.offset), kept.length, &now);
  if (error != 0) {
    ReportFailure(*file, error, "read", file->path);
    return JournalFound::kRefused;
  }
  if (static_cast<uint64_t>(file->identity.st_size) == kept.file_size &&
      now.compare(0, now.size(), kept.bytes, kept.old_at, kept.length) == 0) {
    return forget();  // killed before the file's first byte changed: nothing to put back
  }
  fflush(stdout);
  if (file->write_error != 0) {
    Diagnostic(
        "%s: ERROR: an earlier edit of the file was interrupted; the bytes it replaced are "
        "kept in %s, and only a run that may write the file can put them back\n",
        file->name, path.c_str());
    return JournalFound::kRefused;
  }
  if (static_cast<uint64_t>(file->identity.st_size) != kept.file_size || !OldNewOrBoth(kept, now)) {
    Diagnostic(
        "%s: ERROR: an earlier edit of the file was interrupted, and the file was changed "
        "since; the bytes that edit replaced are kept in %s: check the file, then remove "
        "that journal and run again\n",
        file->name, path.c_str());
    return JournalFound::kRefused;
  }
  const SignalHold hold;  // a stop signal waits until the old bytes are back
  size_t written = 0;
  error = WriteAllAt(fs, file->fd, kept.bytes.data() + kept.old_at, kept.length,
                     static_cast<off_t>(kept.offset), &written);
  if (error != 0) {
    ReportFailure(*file, error, "write", file->path);
    return JournalFound::kRefused;
  }
  // What the interrupted write and this one took: the set-id bits, the
  // capability.
  file->mode |= kept.mode & 06000;
  if (!kept.capability.empty()) {
    file->has_capability = true;
    file->capability = kept.capability;
  }
  if (!file->made_writable && !GiveBackWhatAWriteTook(*file)) return JournalFound::kRefused;
  if (fs.Sync(file->fd) != 0) {
    ReportFailure(*file, errno, "sync", file->path);
    return JournalFound::kRefused;
  }
  if (fs.Unlink(journal_folder.fd, name.c_str()) != 0) {
    ReportFailure(*file, errno, "remove the journal", path);
    return JournalFound::kRefused;
  }
  journal_folder.Sync(file->fd);
  if (!UnmarkLeftover(*file)) return JournalFound::kRefused;
  Diagnostic(
      "%s: WARNING: an earlier edit of the file was interrupted; the bytes it replaced were "
      "put back from %s\n",
      file->name, path.c_str());
  if (fs.Stat(file->fd, &file->identity) != 0) {
    ReportFailure(*file, errno, "examine", file->path);
    return JournalFound::kRefused;
  }
  return JournalFound::kPutBack;
}
