/*
 * Collects a stream's header packets, parses every comment packet among them, and goes on only if
 * one exceeds the entry limit. It then builds a small Ogg stream in memory from the packets with
 * their entries removed, lets libFLAC read the chain from it, and walks the blocks in step with
 * the packets to restore the entries. Parsed entries are views into the collected packets, so
 * those must stay alive and unchanged until the last entry is copied.
 */
#include "formats/ogg_comment_read.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/fatal_error.h"
#include "common/flac_ptr.h"
#include "formats/block_layout.h"

namespace {

// The first packet: "\x7F" "FLAC", <8> major and <8> minor version, <16 BE>
// header packets after it, "fLaC", then STREAMINFO's block header.
constexpr size_t kFirstPacketLength = 13 + 4 + 34;
// After the 5 signature bytes and 2 version bytes; the 2-byte count and the 4-byte marker then put
// STREAMINFO's header at 5 + 2 + 2 + 4 = 13.
constexpr size_t kAnnouncedAt = 7;
constexpr size_t kStreamInfoHeaderAt = 13;
// The top bit of a block header's first byte; the low 7 bits are the block type.
constexpr unsigned char kLastBlock = 0x80;
// No stream has more header packets than the first one can announce.
constexpr size_t kMostHeaderPackets = 0xFFFF + 1;

// The header packets of the stream, from the first, up to the block flagged
// as the last, or up to the last one the first packet announces when an
// audio frame follows it (which gets the flag here). False when the pages
// cannot be followed that far.
bool ReadHeaderPackets(FileReader& file, int* serial, std::vector<std::string>* packets) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream;
  bool stream_started = false;
  bool ok = false;
  unsigned announced = 0;
  if (FileReader::kCallbacks.seek(&file, 0, SEEK_SET) != 0) return false;
  for (bool done = false; !done;) {
    ogg_page page;
    const int got = ogg_sync_pageout(&sync, &page);
    // A negative result means bytes had to be skipped to find a page. Every such early exit leaves
    // ok false, as ok becomes true only together with done.
    if (got < 0) break;
    if (got == 0) {
      constexpr long kChunk = 1 << 16;
      char* buffer = ogg_sync_buffer(&sync, kChunk);
      if (buffer == nullptr) FatalError("out of memory reading Ogg pages");
      const size_t n = FileReader::kCallbacks.read(buffer, 1, kChunk, &file);
      if (n == 0) break;
      ogg_sync_wrote(&sync, static_cast<long>(n));
      continue;
    }
    // The first page must begin a stream, and its serial number binds all later ones: a page of
    // another stream ends the search without success.
    if (!stream_started) {
      if (!ogg_page_bos(&page)) break;
      *serial = ogg_page_serialno(&page);
      if (ogg_stream_init(&stream, *serial) != 0) break;
      stream_started = true;
    } else if (ogg_page_serialno(&page) != *serial) {
      break;
    }
    if (ogg_stream_pagein(&stream, &page) != 0) break;
    ogg_packet packet;
    int out;
    while (!done && (out = ogg_stream_packetout(&stream, &packet)) != 0) {
      if (out < 0) {
        done = true;
        break;
      }
      // The packet points into libogg's own buffer, which later calls may reuse, so its bytes are
      // copied.
      const auto* p = reinterpret_cast<const char*>(packet.packet);
      std::string bytes(p, static_cast<size_t>(packet.bytes));
      if (packets->empty()) {
        if (bytes.size() < kFirstPacketLength || memcmp(p,
                                                        "\x7F"
                                                        "FLAC",
                                                        5) != 0) {
          done = true;
          break;
        }
        // Big-endian: bytes 01 02 announce 258 packets after the first.
        announced = unsigned{static_cast<unsigned char>(bytes[kAnnouncedAt])} << 8 |
                    static_cast<unsigned char>(bytes[kAnnouncedAt + 1]);
        ok = (bytes[kStreamInfoHeaderAt] & kLastBlock) != 0;
        done = ok;
      } else if (bytes.empty() || static_cast<unsigned char>(bytes[0]) == 0xFF) {
        // An audio frame: the headers ended with the last one announced.
        ok = packets->size() == announced + 1u;
        // With 2 packets announced, 3 are held when the frame arrives. The flag is set because
        // libFLAC reads blocks until one is flagged as the last. The frame itself is not kept.
        if (ok) packets->back()[0] = static_cast<char>(packets->back()[0] | kLastBlock);
        done = true;
        break;
      } else {
        ok = (bytes[0] & kLastBlock) != 0;
        // The cap stops a stream that never flags a last block from filling memory; ok is then
        // false.
        done = ok || packets->size() >= kMostHeaderPackets;
      }
      packets->push_back(std::move(bytes));
    }
  }
  // The stream state is uninitialised until a first page was accepted, so it is cleared only after
  // that.
  if (stream_started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return ok;
}

// The entries of a VORBIS_COMMENT packet, each as stored; the packet's
// contents must end with the last entry.
struct Comments {
  std::string_view vendor;
  std::vector<std::string_view> entries;
};

// Needs a packet of at least 4 bytes, which IsComments checks. Each stored length is compared with
// what is left before it is used, and false may leave comments partly filled.
bool ParseComments(std::string_view packet, Comments* comments) {
  // <4> block header, <32 LE> vendor length, the vendor string, <32 LE>
  // count, then per entry <32 LE> length and the bytes.
  std::string_view rest = packet.substr(4);
  const auto take32 = [&rest](uint32_t* value) {
    if (rest.size() < 4) return false;
    *value = LittleEndian32(reinterpret_cast<const unsigned char*>(rest.data()));
    rest.remove_prefix(4);
    return true;
  };
  uint32_t length = 0, count = 0;
  if (!take32(&length) || length > rest.size()) return false;
  comments->vendor = rest.substr(0, length);
  rest.remove_prefix(length);
  // Every entry takes at least its 4-byte length, so 40 bytes left can hold 10 entries at most.
  // This also bounds the reservation below.
  if (!take32(&count) || count > rest.size() / 4) return false;
  comments->entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!take32(&length) || length > rest.size()) return false;
    comments->entries.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  return rest.empty();
}

// Masking off the last-block flag makes 0x04 and 0x84 both match.
bool IsComments(const std::string& packet) {
  return packet.size() >= 4 &&
         (static_cast<unsigned char>(packet[0]) & 0x7F) == FLAC__METADATA_TYPE_VORBIS_COMMENT;
}

// The packet with its entries left out: the vendor string and a count of 0.
std::string WithoutEntries(const std::string& packet, std::string_view vendor) {
  // The block length leaves out its own 4-byte header: a vendor string of 32 bytes gives 4 + 32 +
  // 4 = 40. It is stored big-endian in 24 bits, while the vendor length below is little-endian.
  const uint32_t length = static_cast<uint32_t>(4 + vendor.size() + 4);
  std::string out;
  // Keeps the type and the last-block flag as they were.
  out.push_back(packet[0]);
  out.push_back(static_cast<char>(length >> 16));
  out.push_back(static_cast<char>(length >> 8));
  out.push_back(static_cast<char>(length));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(vendor.size() >> (8 * i)));
  out.append(vendor);
  out.append(4, '\0');
  return out;
}

// Bytes in memory, read by libFLAC through its I/O callbacks.
struct MemoryFile {
  // Only a reference, so the string must outlive the reads.
  const std::string& bytes;
  size_t position = 0;

  static size_t Read(void* data, size_t size, size_t count, FLAC__IOHandle handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size == 0) return 0;
    // Whole items only, like fread: 10 bytes left and a size of 4 give 2 items and leave 2 bytes
    // unread. The subtraction cannot wrap, because position never passes the end.
    const size_t items = std::min(count, (file->bytes.size() - file->position) / size);
    memcpy(data, file->bytes.data() + file->position, items * size);
    file->position += items * size;
    return items;
  }
  static int Seek(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const FLAC__int64 base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<FLAC__int64>(file->position)
                                                  : static_cast<FLAC__int64>(file->bytes.size());
    const FLAC__int64 to = base + offset;
    // The end itself is a valid position; anything outside is refused and leaves position
    // unchanged.
    if (to < 0 || to > static_cast<FLAC__int64>(file->bytes.size())) return -1;
    file->position = static_cast<size_t>(to);
    return 0;
  }
  static FLAC__int64 Tell(FLAC__IOHandle handle) {
    return static_cast<FLAC__int64>(static_cast<MemoryFile*>(handle)->position);
  }
  static int Eof(FLAC__IOHandle handle) {
    const auto* file = static_cast<MemoryFile*>(handle);
    // True as soon as position reaches the end, without a read having to fail first, unlike feof.
    return file->position >= file->bytes.size() ? 1 : 0;
  }
};

// Write and close are null: the chain is only read through these, and memory needs no closing.
const FLAC__IOCallbacks kMemoryCallbacks = {MemoryFile::Read, nullptr,         MemoryFile::Seek,
                                            MemoryFile::Tell, MemoryFile::Eof, nullptr};

// Gives the block read without entries the entries of the packet.
void PutEntriesBack(FLAC__StreamMetadata* block, const Comments& comments, uint32_t length) {
  const auto count = static_cast<uint32_t>(comments.entries.size());
  if (!FLAC__metadata_object_vorbiscomment_resize_comments(block, count)) {
    FatalError("out of memory allocating VORBIS_COMMENT entries");
  }
  // Taken after the resize, which may move the array.
  FLAC__StreamMetadata_VorbisComment_Entry* entries = block->data.vorbis_comment.comments;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view entry = comments.entries[i];
    // Allocated with malloc because libFLAC releases entries with free. The extra byte holds a
    // terminating NUL that length does not count.
    auto* copy = static_cast<FLAC__byte*>(malloc(entry.size() + 1));
    if (copy == nullptr) FatalError("out of memory allocating VORBIS_COMMENT entries");
    memcpy(copy, entry.data(), entry.size());
    copy[entry.size()] = '\0';
    free(entries[i].entry);
    entries[i].entry = copy;
    entries[i].length = static_cast<FLAC__uint32>(entry.size());
  }
  // Entries written directly into the array bypass libFLAC's own length bookkeeping, so the
  // block's length is set here.
  block->length = length;
}

}  // namespace

std::string OggStream(int serial, const std::vector<std::string>& packets) {
  std::string bytes;
  ogg_stream_state stream;
  if (ogg_stream_init(&stream, serial) != 0) FatalError("out of memory writing Ogg pages");
  for (size_t i = 0; i < packets.size(); ++i) {
    ogg_packet packet{};
    // The cast only satisfies libogg's non-const field; packetin copies the bytes and does not
    // change them.
    packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
    packet.bytes = static_cast<long>(packets[i].size());
    packet.b_o_s = i == 0;
    packet.e_o_s = i + 1 == packets.size();
    packet.packetno = static_cast<ogg_int64_t>(i);
    if (ogg_stream_packetin(&stream, &packet) != 0) FatalError("out of memory writing Ogg pages");
    ogg_page page;
    // A page body holds at most 255 * 255 = 65,025 bytes, so a packet of 100,000 bytes takes two
    // pages. Flushing until nothing is left keeps the next packet off them.
    while (ogg_stream_flush(&stream, &page) != 0) {
      bytes.append(reinterpret_cast<const char*>(page.header),
                   static_cast<size_t>(page.header_len));
      bytes.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    }
  }
  ogg_stream_clear(&stream);
  return bytes;
}

bool ReadOggChainWithManyComments(FLAC__Metadata_Chain* chain, FileReader& file) {
  int serial = 0;
  std::vector<std::string> packets;
  if (!ReadHeaderPackets(file, &serial, &packets)) return false;
  // The entries of each packet that is a comment block, by packet; libFLAC
  // reads each header packet as one block, in order.
  std::vector<Comments> comments(packets.size());
  bool over_limit = false;
  // A copy, since the parsed views still point into packets.
  std::vector<std::string> shown = packets;
  // Starts at 1 because the first packet carries the mapping header and STREAMINFO, not a plain
  // block.
  for (size_t i = 1; i < packets.size(); ++i) {
    if (!IsComments(packets[i])) continue;
    if (!ParseComments(packets[i], &comments[i])) return false;
    // Exactly 100,000 entries is within the limit. One block over it is enough, but the loop goes
    // on, as every comment block is shown without entries.
    over_limit = over_limit || comments[i].entries.size() > kLibFlacOggCommentLimit;
    shown[i] = WithoutEntries(packets[i], comments[i].vendor);
  }
  if (!over_limit) return false;
  const std::string stream = OggStream(serial, shown);
  MemoryFile memory{stream};
  if (!FLAC__metadata_chain_read_ogg_with_callbacks(chain, &memory, kMemoryCallbacks)) return false;
  IteratorPtr it = NewIterator(chain);
  size_t i = 0;
  do {
    FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    // Guards the indexing below in case libFLAC yields more blocks than there are packets.
    if (i >= packets.size()) return false;
    if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      if (!IsComments(packets[i])) return false;
      // The packet less its 4-byte block header is the original content length, entries included.
      PutEntriesBack(block, comments[i], static_cast<uint32_t>(packets[i].size() - 4));
    }
    ++i;
  } while (FLAC__metadata_iterator_next(it.get()));
  // Fewer blocks than packets also fails, since the pairing by position would then be unproven.
  return i == packets.size();
}
