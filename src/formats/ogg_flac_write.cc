#include "formats/ogg_flac_write.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/fatal_error.h"
#include "common/file_ptr.h"
#include "common/flac_ptr.h"
#include "files/file_rewrite.h"
#include "formats/block_layout.h"

namespace {

// Appends fields of any width up to 64 bits, most significant bit first, as
// FLAC packs its metadata.
class BitWriter {
 public:
  explicit BitWriter(std::string* out) : out_(out) {}

  void Put(uint64_t value, unsigned bits) {
    while (bits > 0) {
      const unsigned room = 8 - used_;
      const unsigned take = bits < room ? bits : room;
      const unsigned chunk = static_cast<unsigned>((value >> (bits - take)) & ((1u << take) - 1));
      if (used_ == 0) out_->push_back('\0');
      out_->back() =
          static_cast<char>(static_cast<unsigned char>(out_->back()) | (chunk << (room - take)));
      used_ = (used_ + take) % 8;
      bits -= take;
    }
  }
  void Zeros(unsigned bits) {
    for (; bits >= 64; bits -= 64) Put(0, 64);
    Put(0, bits);
  }
  // Whole bytes; only where the fields so far end on a byte.
  void Bytes(const void* data, size_t length) {
    if (length > 0) out_->append(static_cast<const char*>(data), length);
  }
  void ZeroBytes(size_t length) { out_->append(length, '\0'); }
  void PutLittleEndian32(uint32_t value) {
    for (int i = 0; i < 4; ++i) out_->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }

 private:
  std::string* out_;
  unsigned used_ = 0;  // bits used in the last byte, 0 when it is full
};

// The first header packet: the mapping's signature and version, the number
// of header packets after it, the native stream marker and STREAMINFO.
constexpr unsigned char kMappingSignature[] = {0x7F, 'F', 'L', 'A', 'C'};
constexpr unsigned char kMappingMajor = 1, kMappingMinor = 0;
constexpr size_t kFirstPacketPrefix = sizeof kMappingSignature + 2 + 2;  // + version, count
constexpr unsigned char kStreamMarker[] = {'f', 'L', 'a', 'C'};
constexpr size_t kFirstPacketLength =
    kFirstPacketPrefix + sizeof kStreamMarker + 4 + FLAC__STREAM_METADATA_STREAMINFO_LENGTH;

// The chain's blocks as header packets, in the order they are written.
bool BuildHeaderPackets(FLAC__Metadata_Chain* chain, std::vector<std::string>* packets) {
  std::vector<const FLAC__StreamMetadata*> blocks;
  IteratorPtr it = NewIterator(chain);
  do {
    blocks.push_back(FLAC__metadata_iterator_get_block(it.get()));
  } while (FLAC__metadata_iterator_next(it.get()));
  if (blocks.empty() || blocks[0]->type != FLAC__METADATA_TYPE_STREAMINFO) return false;
  // Readers of Ogg FLAC take the packet after STREAMINFO for the comments.
  // When it already is a comment block, nothing moves: moving a later one
  // forward would change which of the two readers show.
  BlockPtr empty_comments;
  const auto is_comments = [](const FLAC__StreamMetadata* b) {
    return b->type == FLAC__METADATA_TYPE_VORBIS_COMMENT;
  };
  if (blocks.size() < 2 || !is_comments(blocks[1])) {
    const auto found = std::find_if(blocks.begin() + 1, blocks.end(), is_comments);
    const FLAC__StreamMetadata* comments = nullptr;
    if (found != blocks.end()) {
      comments = *found;
      blocks.erase(found);
    } else {
      // None at all: an empty one (libFLAC's vendor string, no entries), as
      // readers cannot open the stream without it.
      empty_comments.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
      if (!empty_comments) FatalError("out of memory allocating VORBIS_COMMENT block");
      comments = empty_comments.get();
    }
    blocks.insert(blocks.begin() + 1, comments);
  }
  const size_t following = blocks.size() - 1;
  if (following > 0xFFFF) return false;

  std::string first(reinterpret_cast<const char*>(kMappingSignature), sizeof kMappingSignature);
  first.push_back(static_cast<char>(kMappingMajor));
  first.push_back(static_cast<char>(kMappingMinor));
  first.push_back(static_cast<char>(following >> 8));
  first.push_back(static_cast<char>(following & 0xFF));
  first.append(reinterpret_cast<const char*>(kStreamMarker), sizeof kStreamMarker);
  if (!SerializeBlock(*blocks[0], following == 0, &first)) return false;
  packets->push_back(std::move(first));
  for (size_t i = 1; i < blocks.size(); ++i) {
    std::string packet;
    if (!SerializeBlock(*blocks[i], i + 1 == blocks.size(), &packet)) return false;
    packets->push_back(std::move(packet));
  }
  return true;
}

// Why a rewrite stopped; mapped to a chain status and, for the faults of the
// file's Ogg structure, an explanation at the end.
enum class Fault {
  kNone,
  kDamagedPage,        // a bad checksum, bytes that are no page, a cut-off page
  kLostPage,           // a gap in the page numbers
  kChained,            // a second stream begins after the first one ended
  kMultiplexed,        // pages of another stream among the FLAC stream's
  kAfterEnd,           // pages of the stream after its end-of-stream page
  kNoMappingHeader,    // the first packet is no Ogg FLAC mapping header
  kBadHeaderPacket,    // a header packet that is no metadata block
  kBlockAfterHeaders,  // a metadata block after the packet that ends the headers
  kHeadersCutOff,      // the stream ends before its last header packet
  kAudioOnHeaderPage,  // audio shares the page of the last header packet
  kCommentCount,       // a comment block's stored count is not its number of entries
  kRead,
  kWrite,
  kMemory,
};

// Pages of the old file, one at a time.
class PageReader {
 public:
  explicit PageReader(FILE* in) : in_(in) { ogg_sync_init(&sync_); }
  ~PageReader() { ogg_sync_clear(&sync_); }
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // Returns true with the next page; false at the end (fault() kNone) or on
  // a fault: bytes that are no page (damage, a bad checksum, a cut-off last
  // page) or a read error.
  bool Next(ogg_page* page) {
    if (held_) {
      held_ = false;
      *page = held_page_;
      return true;
    }
    for (;;) {
      const int got = ogg_sync_pageout(&sync_, page);
      if (got == 1) return true;
      if (got < 0) return Fail(Fault::kDamagedPage);
      if (at_end_) return sync_.fill > sync_.returned ? Fail(Fault::kDamagedPage) : false;
      constexpr long kChunk = 1 << 16;
      char* buffer = ogg_sync_buffer(&sync_, kChunk);
      if (buffer == nullptr) return Fail(Fault::kMemory);
      const size_t n = fread(buffer, 1, kChunk, in_);
      if (ferror(in_)) return Fail(Fault::kRead);
      ogg_sync_wrote(&sync_, static_cast<long>(n));
      at_end_ = n == 0;
    }
  }
  Fault fault() const { return fault_; }

  // Gives the page that Next returned last back, for the next call of Next:
  // nothing has been read since, so its bytes are still in the buffer.
  void PutBack(const ogg_page& page) {
    held_page_ = page;
    held_ = true;
  }

 private:
  bool Fail(Fault fault) {
    fault_ = fault;
    return false;
  }

  FILE* in_;
  ogg_sync_state sync_;
  bool at_end_ = false;
  Fault fault_ = Fault::kNone;
  bool held_ = false;
  ogg_page held_page_{};
};

class StreamState {
 public:
  explicit StreamState(int serial) { ok_ = ogg_stream_init(&state_, serial) == 0; }
  ~StreamState() { ogg_stream_clear(&state_); }
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  bool ok() const { return ok_; }
  ogg_stream_state* get() { return &state_; }

 private:
  ogg_stream_state state_;
  bool ok_;
};

bool WritePage(const ogg_page& page, FILE* out) {
  return fwrite(page.header, 1, page.header_len, out) == static_cast<size_t>(page.header_len) &&
         fwrite(page.body, 1, page.body_len, out) == static_cast<size_t>(page.body_len);
}

bool EndsOnPacketBoundary(const ogg_page& page) {
  const unsigned segments = page.header[26];
  return segments > 0 && page.header[27 + segments - 1] < 255;
}

// What the old header pages tell about the stream.
struct OldHeaders {
  int serial = 0;
  std::vector<uint32_t> comment_counts;  // as stored, one per VORBIS_COMMENT packet
  long next_page = 0;                    // the sequence number the first audio page must have
  bool end_of_stream = false;            // set on the page of the last header packet
};

// A VORBIS_COMMENT packet's stored comment count: libFLAC's reader takes the
// number of entries it finds as the count, so that only the stored bytes show
// a count that says more.
void NoteCommentCount(const unsigned char* p, long length, OldHeaders* headers) {
  // <4> block header, <32 LE> vendor length, the vendor string, <32 LE> count.
  if ((p[0] & 0x7F) != FLAC__METADATA_TYPE_VORBIS_COMMENT || length < 12) return;
  const uint32_t vendor = LittleEndian32(p + 4);
  if (vendor > static_cast<unsigned long>(length) - 12) return;
  headers->comment_counts.push_back(LittleEndian32(p + 8 + vendor));
}

// Whether the page of the stream begins with a packet that is a metadata
// block (audio: false) or an audio frame (audio: true), told by its first
// byte, which is always 0xFF for a frame and never for a block (type 127 is
// invalid).
bool BeginsPacketOf(const ogg_page& page, int serial, bool audio) {
  return !ogg_page_bos(&page) && ogg_page_serialno(&page) == serial && !ogg_page_continued(&page) &&
         page.body_len > 0 && (page.body[0] == 0xFF) == audio;
}

// Reads the old header pages, checking that they are one Ogg FLAC stream's
// headers and that the last one holds no audio. The first metadata block
// flagged as the last ends the headers: some writers announce more header
// packets than they write, or fewer, and readers go by the packets. Where no
// block is flagged, the packet count that the first packet announces ends
// them, when audio follows right after (some taggers leave the flag off the
// comment block they write). A metadata block after the end is refused: the
// block and the count would disagree, and which is right cannot be told.
Fault SkipOldHeaders(PageReader* reader, OldHeaders* headers) {
  ogg_page page;
  if (!reader->Next(&page)) {
    const Fault fault = reader->fault();
    return fault == Fault::kNone || fault == Fault::kDamagedPage ? Fault::kNoMappingHeader : fault;
  }
  if (!ogg_page_bos(&page)) return Fault::kNoMappingHeader;
  headers->serial = ogg_page_serialno(&page);
  StreamState in(headers->serial);
  if (!in.ok()) return Fault::kMemory;
  bool first = true, done = false;
  unsigned announced = 0, following = 0;
  for (;;) {
    if (ogg_stream_pagein(in.get(), &page) != 0) return Fault::kDamagedPage;
    ogg_packet packet;
    int got;
    bool count_reached = false;  // the last packet taken is the last one announced, unflagged
    while (!done && (got = ogg_stream_packetout(in.get(), &packet)) != 0) {
      if (got < 0) return Fault::kLostPage;
      const unsigned char* p = packet.packet;
      const long length = packet.bytes;
      if (first) {
        if (length < static_cast<long>(kFirstPacketLength) ||
            memcmp(p, kMappingSignature, sizeof kMappingSignature) != 0 ||
            p[sizeof kMappingSignature] != kMappingMajor ||
            memcmp(p + kFirstPacketPrefix, kStreamMarker, sizeof kStreamMarker) != 0) {
          return Fault::kNoMappingHeader;
        }
        announced = unsigned{p[kFirstPacketPrefix - 2]} << 8 | p[kFirstPacketPrefix - 1];
        done = (p[kFirstPacketPrefix + sizeof kStreamMarker] & 0x80) != 0;
        first = false;
      } else {
        if (length < 4 || p[0] == 0xFF) return Fault::kBadHeaderPacket;
        done = (p[0] & 0x80) != 0;
        count_reached = !done && ++following == announced;
        NoteCommentCount(p, length, headers);
      }
    }
    if (count_reached && ogg_stream_packetpeek(in.get(), nullptr) == 0 &&
        EndsOnPacketBoundary(page)) {
      ogg_page next;
      if (ogg_page_eos(&page) || !reader->Next(&next)) {
        if (reader->fault() != Fault::kNone) return reader->fault();
        done = true;  // a stream without audio
      } else {
        done = BeginsPacketOf(next, headers->serial, true);
        reader->PutBack(next);
      }
    }
    if (done) {
      if (ogg_stream_packetpeek(in.get(), nullptr) != 0 || !EndsOnPacketBoundary(page)) {
        return Fault::kAudioOnHeaderPage;
      }
      headers->end_of_stream = ogg_page_eos(&page) != 0;
      headers->next_page = ogg_page_pageno(&page) + 1;
      if (reader->Next(&page)) {
        if (BeginsPacketOf(page, headers->serial, false)) return Fault::kBlockAfterHeaders;
        reader->PutBack(page);
      }
      return reader->fault();
    }
    if (ogg_page_eos(&page)) return Fault::kHeadersCutOff;
    if (!reader->Next(&page)) {
      return reader->fault() == Fault::kNone ? Fault::kHeadersCutOff : reader->fault();
    }
    // The first pages of a multiplexed file start each of its streams.
    if (ogg_page_bos(&page) || ogg_page_serialno(&page) != headers->serial) {
      return Fault::kMultiplexed;
    }
  }
}

// Writes the new header pages: the first packet alone on the first page, as
// the mapping asks, and each further one ending its page, as libFLAC's Ogg
// encoder writes them. Adds the number of pages written to *pages.
Fault WriteNewHeaders(const std::vector<std::string>& packets, const OldHeaders& headers, FILE* out,
                      long* pages) {
  StreamState stream(headers.serial);
  if (!stream.ok()) return Fault::kMemory;
  for (size_t i = 0; i < packets.size(); ++i) {
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
    packet.bytes = static_cast<long>(packets[i].size());
    packet.b_o_s = i == 0;
    packet.e_o_s = headers.end_of_stream && i + 1 == packets.size();
    packet.granulepos = 0;
    packet.packetno = static_cast<ogg_int64_t>(i);
    if (ogg_stream_packetin(stream.get(), &packet) != 0) return Fault::kMemory;
    ogg_page page;
    while (ogg_stream_flush(stream.get(), &page) != 0) {
      if (!WritePage(page, out)) return Fault::kWrite;
      ++*pages;
    }
  }
  return Fault::kNone;
}

// Copies the audio pages, renumbered to follow the new header pages (only
// checks them when out is null). A gap in the old numbers means a lost page;
// renumbered, it could no longer be seen.
Fault CopyAudioPages(PageReader* reader, const OldHeaders& headers, long sequence, FILE* out) {
  ogg_page page;
  bool ended = headers.end_of_stream;
  long old_sequence = headers.next_page;
  while (reader->Next(&page)) {
    // A stream that begins once the FLAC stream is under way follows it; a
    // stream that began with it has pages of its own among the FLAC pages.
    if (ogg_page_bos(&page)) return Fault::kChained;
    if (ogg_page_serialno(&page) != headers.serial) return Fault::kMultiplexed;
    if (ended) return Fault::kAfterEnd;
    if (ogg_page_pageno(&page) != old_sequence++) return Fault::kLostPage;
    ended = ogg_page_eos(&page) != 0;
    if (out == nullptr) continue;
    const uint32_t number = static_cast<uint32_t>(sequence++);
    for (int i = 0; i < 4; ++i) page.header[18 + i] = static_cast<unsigned char>(number >> (8 * i));
    ogg_page_checksum_set(&page);
    if (!WritePage(page, out)) return Fault::kWrite;
  }
  return reader->fault();
}

FLAC__Metadata_ChainStatus StatusOf(Fault fault) {
  switch (fault) {
    case Fault::kRead:
      return FLAC__METADATA_CHAIN_STATUS_READ_ERROR;
    case Fault::kWrite:
      return FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
    case Fault::kMemory:
      return FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR;
    case Fault::kNone:
      return FLAC__METADATA_CHAIN_STATUS_OK;
    case Fault::kCommentCount:
      return FLAC__METADATA_CHAIN_STATUS_BAD_METADATA;
    default:
      return FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE;
  }
}

// What a user is told about a fault of the file's Ogg structure, in place of
// the chain status's own explanation; null for the other faults.
const char* ExplanationOf(Fault fault) {
  switch (fault) {
    case Fault::kDamagedPage:
      return "\nAn Ogg page of the file is damaged (a wrong checksum, stray bytes or a page\n"
             "cut off), so its audio cannot be copied unchanged.\n";
    case Fault::kLostPage:
      return "\nAn Ogg page of the file is missing (the page numbers have a gap), so its\n"
             "audio cannot be copied unchanged.\n";
    case Fault::kChained:
      return "\nThe file holds several Ogg streams one after another (a chained file).\n"
             "Only a file of one Ogg FLAC stream is rewritten, so that no stream is lost.\n";
    case Fault::kMultiplexed:
      return "\nThe file holds several Ogg streams side by side (a multiplexed file).\n"
             "Only a file of one Ogg FLAC stream is rewritten, so that no stream is lost.\n";
    case Fault::kAfterEnd:
      return "\nThe file has Ogg pages after the end of its stream.\n";
    case Fault::kNoMappingHeader:
      return "\nThe file does not begin with an Ogg FLAC stream.\n";
    case Fault::kBadHeaderPacket:
      return "\nA header packet of the Ogg FLAC stream is not a metadata block, so the\n"
             "headers cannot be told from the audio.\n";
    case Fault::kBlockAfterHeaders:
      return "\nA metadata block follows the one flagged as the last of the Ogg FLAC\n"
             "headers, so the headers cannot be told from the audio.\n";
    case Fault::kHeadersCutOff:
      return "\nThe Ogg FLAC stream ends before its last header packet.\n";
    case Fault::kAudioOnHeaderPage:
      return "\nAudio shares an Ogg page with the last header packet, which Ogg FLAC does\n"
             "not allow; the file cannot be rewritten with its audio pages unchanged.\n";
    default:
      return nullptr;
  }
}

void SetFailure(Fault fault, FLAC__Metadata_ChainStatus* failure, const char** explanation) {
  *failure = StatusOf(fault);
  if (explanation != nullptr) *explanation = ExplanationOf(fault);
}

// Writes the new file into the open temporary file.
Fault WriteNewFile(const std::vector<std::string>& packets,
                   const std::vector<uint32_t>& comment_counts, FILE* in, FILE* out) {
  PageReader reader(in);
  OldHeaders headers;
  Fault fault = SkipOldHeaders(&reader, &headers);
  if (fault != Fault::kNone) return fault;
  // The entries a damaged count lost in the parse would be lost for good.
  if (headers.comment_counts.size() == comment_counts.size() &&
      headers.comment_counts != comment_counts) {
    return Fault::kCommentCount;
  }
  long pages = 0;
  fault = WriteNewHeaders(packets, headers, out, &pages);
  if (fault != Fault::kNone) return fault;
  return CopyAudioPages(&reader, headers, pages, out);
}

}  // namespace

bool SerializeBlock(const FLAC__StreamMetadata& block, bool is_last, std::string* out) {
  // Counted first, so that the contents (a picture may be megabytes) are
  // written once, straight after the header that gives their length.
  const uint64_t length = BlockContentLength(block);
  const uint64_t kMaxLength = (uint64_t{1} << FLAC__STREAM_METADATA_LENGTH_LEN) - 1;
  if (length > kMaxLength) return false;
  BitWriter w(out);
  w.Put(is_last ? 1 : 0, FLAC__STREAM_METADATA_IS_LAST_LEN);
  w.Put(block.type, FLAC__STREAM_METADATA_TYPE_LEN);
  w.Put(length, FLAC__STREAM_METADATA_LENGTH_LEN);
  VisitBlockContents(block, w);
  return true;
}

bool WriteOggFlacChain(FLAC__Metadata_Chain* chain, const OpenFile& file,
                       const FileTimes* kept_times, FLAC__Metadata_ChainStatus* failure,
                       const char** explanation, int* new_fd) {
  if (explanation != nullptr) *explanation = nullptr;
  if (new_fd != nullptr) *new_fd = -1;
  std::vector<std::string> packets;
  if (!BuildHeaderPackets(chain, &packets)) {
    *failure = FLAC__METADATA_CHAIN_STATUS_BAD_METADATA;
    return false;
  }
  Fault fault = Fault::kNone;
  const NewFileWriter write = [&packets, &file, &fault](FILE* old_file, FILE* new_file) {
    fault = WriteNewFile(packets, file.comment_counts, old_file, new_file);
    return StatusOf(fault);
  };
  if (RewriteFile(file, kept_times, write, failure, new_fd)) return true;
  if (fault != Fault::kNone && explanation != nullptr) *explanation = ExplanationOf(fault);
  return false;
}

namespace {

bool CheckOggFlacStream(FILE* in, FLAC__Metadata_ChainStatus* failure, const char** explanation) {
  if (explanation != nullptr) *explanation = nullptr;
  if (in == nullptr) {
    *failure = FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
    return false;
  }
  PageReader reader(in);
  OldHeaders headers;
  Fault fault = SkipOldHeaders(&reader, &headers);
  if (fault == Fault::kNone) fault = CopyAudioPages(&reader, headers, 0, nullptr);
  if (fault == Fault::kNone) return true;
  SetFailure(fault, failure, explanation);
  return false;
}

}  // namespace

bool CheckOggFlacFile(const char* name, FLAC__Metadata_ChainStatus* failure,
                      const char** explanation) {
  const FilePtr in(fopen(name, "rb"));
  return CheckOggFlacStream(in.get(), failure, explanation);
}

bool CheckOggFlacFileAt(int fd, FLAC__Metadata_ChainStatus* failure, const char** explanation) {
  // A descriptor of its own for the stream, at the start of the file; the
  // session's reads are positioned and do not mind where it is left.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FilePtr in(own >= 0 ? fdopen(own, "rb") : nullptr);
  if (!in && own >= 0) close(own);
  if (in && fseeko(in.get(), 0, SEEK_SET) != 0) in.reset();
  return CheckOggFlacStream(in.get(), failure, explanation);
}
