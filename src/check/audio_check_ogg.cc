// The walk over the Ogg pages of a file, for the check.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/audio_check.h"

namespace {

constexpr size_t kHeaderLength = 27;

// The Ogg checksum: CRC-32 with the polynomial 0x04C11DB7, not reflected,
// from 0, over the page with its checksum field zero.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit)
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

uint32_t PageCrc(const std::string& page) {
  const std::array<uint32_t, 256>& table = CrcTable();
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const uint8_t byte = i >= 22 && i < 26 ? 0 : static_cast<uint8_t>(page[i]);
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

uint64_t Le64(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

struct Page {
  uint64_t number = 0;  // in file order, from 0
  uint64_t offset = 0;
  uint32_t sequence = 0;
};

Place PagePlace(uint64_t number, uint64_t offset) {
  Place place = BytePlace(offset);
  place.page = number;
  return place;
}

bool ReadAt(int fd, uint64_t offset, std::string* data, size_t size) {
  data->resize(size);
  return pread(fd, data->data(), size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Where the next "OggS" at or after from begins; size when there is none.
uint64_t NextCapture(int fd, uint64_t from, uint64_t size) {
  std::string chunk;
  while (from < size) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(65536, size - from));
    if (!ReadAt(fd, from, &chunk, n)) return size;
    const size_t at = chunk.find("OggS");
    if (at != std::string::npos) return from + at;
    if (n < 4) return size;
    from += n - 3;
  }
  return size;
}

bool AllZero(int fd, uint64_t from, uint64_t to) {
  std::string chunk;
  while (from < to) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(65536, to - from));
    if (!ReadAt(fd, from, &chunk, n)) return false;
    if (chunk.find_first_not_of('\0') != std::string::npos) return false;
    from += n;
  }
  return true;
}

// The pages of one stream, by their sequence numbers: each should be one
// more than the one before.
void CheckSequence(const std::vector<Page>& pages, CheckReport* report) {
  std::set<uint32_t> later;
  for (const Page& p : pages) later.insert(p.sequence);
  std::set<uint32_t> seen;
  uint32_t due = pages.empty() ? 0 : std::min(pages.front().sequence, *later.begin());
  bool disorder = false;  // an out-of-order page was reported and order is not back yet
  std::map<uint32_t, size_t> remaining;
  for (const Page& p : pages) ++remaining[p.sequence];
  for (const Page& p : pages) {
    --remaining[p.sequence];
    const Place place = PagePlace(p.number, p.offset);
    if (!seen.insert(p.sequence).second) {
      report->Add(
          Severity::kError, place,
          FindingText("the page repeats sequence number %" PRIu32 " of its stream", p.sequence));
      continue;
    }
    if (p.sequence == due) {
      while (seen.count(due) != 0) ++due;
      if (remaining[due] == 0 && seen.count(due) == 0) disorder = false;
      continue;
    }
    const bool due_comes = remaining[due] > 0;
    if (p.sequence > due && !due_comes) {
      report->Add(
          Severity::kError, place,
          p.sequence - due == 1
              ? FindingText("a page is missing before this one (sequence number %" PRIu32 ")", due)
              : FindingText("%" PRIu32 " pages are missing before this one (sequence "
                            "numbers %" PRIu32 " to %" PRIu32 ")",
                            p.sequence - due, due, p.sequence - 1));
      due = p.sequence + 1;
      while (seen.count(due) != 0) ++due;
      continue;
    }
    if (!disorder) {
      disorder = true;
      report->Add(Severity::kError, place,
                  FindingText("the page is out of order: sequence number %" PRIu32 " where %" PRIu32
                              " is due",
                              p.sequence, due));
    }
  }
}

// The page (header and body, whole) as a page of the stream an Ogg FLAC
// decoder follows, after the one before it (nullptr for the first): a
// packet starts at its first segment unless the page goes on with the
// packet before, and after every segment shorter than 255 bytes; a packet
// that is a frame starts with the byte 0xFF, which no metadata block's
// header does.
OggPage StreamPage(const std::string& page, uint64_t number, uint64_t offset,
                   const OggPage* before) {
  OggPage p;
  p.number = number;
  p.offset = offset;
  p.samples = before != nullptr ? before->samples : 0;
  const uint64_t granule = Le64(page, 6);
  if (granule != UINT64_MAX) p.samples = std::max(p.samples, granule);
  p.audio = before != nullptr && before->audio;
  const size_t segments = static_cast<uint8_t>(page[26]);
  bool starts = (static_cast<uint8_t>(page[5]) & 0x01) == 0;
  size_t at = kHeaderLength + segments;
  for (size_t i = 0; i < segments; ++i) {
    const auto lacing = static_cast<uint8_t>(page[kHeaderLength + i]);
    if (starts && lacing > 0 && static_cast<uint8_t>(page[at]) == 0xFF) p.audio = true;
    starts = lacing < 255;
    at += lacing;
  }
  p.continued = segments > 0 && !starts;
  return p;
}

}  // namespace

bool CheckOggPages(int fd, uint64_t size, CheckReport* report, std::vector<OggPage>* pages) {
  const size_t errors = report->errors;
  std::map<uint32_t, std::vector<Page>> streams;  // by serial number
  uint64_t at = 0, number = 0;
  uint32_t first_serial = 0;
  std::string page;
  while (at < size) {
    if (!ReadAt(fd, at, &page, static_cast<size_t>(std::min<uint64_t>(4, size - at))) ||
        page != "OggS") {
      const uint64_t next = NextCapture(fd, at, size);
      // After the last page, bytes are named as after the last frame of
      // native FLAC: the stream is whole.
      if (next == size && number > 0 && AllZero(fd, at, size)) {
        report->Add(Severity::kWarning, BytePlace(at),
                    FindingText("%" PRIu64 " zero byte%s after the last Ogg page", size - at,
                                size - at == 1 ? "" : "s"));
      } else if (next == size && number > 0) {
        report->Add(Severity::kWarning, BytePlace(at),
                    FindingText("%" PRIu64 " byte%s after the last Ogg page that are no page",
                                size - at, size - at == 1 ? "" : "s"));
      } else {
        report->Add(Severity::kError, BytePlace(at),
                    FindingText("%" PRIu64 " byte%s that are no Ogg page", next - at,
                                next - at == 1 ? "" : "s"));
      }
      at = next;
      continue;
    }
    const Place place = PagePlace(number, at);
    std::string header;
    if (size - at < kHeaderLength || !ReadAt(fd, at, &header, kHeaderLength) ||
        size - at < kHeaderLength + static_cast<uint8_t>(header[26])) {
      report->Add(Severity::kError, place, "the file ends inside the page: it is cut off");
      break;
    }
    const size_t segments = static_cast<uint8_t>(header[26]);
    std::string lacing;
    ReadAt(fd, at + kHeaderLength, &lacing, segments);
    size_t body = 0;
    for (const char c : lacing) body += static_cast<uint8_t>(c);
    const uint64_t length = kHeaderLength + segments + body;
    if (size - at < length) {
      report->Add(Severity::kError, place, "the file ends inside the page: it is cut off");
      break;
    }
    ReadAt(fd, at, &page, static_cast<size_t>(length));
    if (PageCrc(page) != Le32(page, 22)) {
      report->Add(Severity::kError, place, "the page's checksum does not match its contents");
    }
    const uint32_t serial = Le32(page, 14);
    if (number == 0) first_serial = serial;
    if (serial == first_serial) {
      pages->push_back(StreamPage(page, number, at, pages->empty() ? nullptr : &pages->back()));
    }
    streams[serial].push_back({number, at, Le32(page, 18)});
    at += length;
    ++number;
  }
  for (const auto& [serial, pages] : streams) CheckSequence(pages, report);
  return report->errors > errors;
}
