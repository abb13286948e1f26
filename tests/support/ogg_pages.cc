/*
 * Takes Ogg bytes apart with libogg and inspects or edits single pages through the raw header
 * layout. SplitOggPages is the base: the readers and editors here work on the strings it returns,
 * each one page with its header first and its body right after. An edit goes through WithPageBody,
 * which changes one page in place, renews its checksum and joins the pages again.
 */
#include "support/ogg_pages.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>

#include "formats/ogg_comment_read.h"
#include "support/temp_dir.h"

namespace {

std::string PageBytes(const ogg_page& page) {
  std::string bytes(reinterpret_cast<const char*>(page.header), page.header_len);
  bytes.append(reinterpret_cast<const char*>(page.body), page.body_len);
  return bytes;
}

}  // namespace

std::vector<std::string> SplitOggPages(const std::string& bytes) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  std::vector<std::string> pages;
  // libogg points page into the buffer sync owns, so PageBytes must copy each page before
  // ogg_sync_clear frees that buffer.
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) pages.push_back(PageBytes(page));
  ogg_sync_clear(&sync);
  return pages;
}

std::vector<std::string> OggAudioPages(const std::string& path) {
  std::vector<std::string> pages;
  long sequence = 0;
  int serial = 0;
  bool audio = false;
  for (std::string page : SplitOggPages(ReadFile(path))) {
    if (sequence == 0) serial = OggPageSerial(page);
    EXPECT_EQ(OggPageSerial(page), serial) << path;
    long number = 0;
    // Bytes 18 to 21 hold the sequence number, least significant first, so the loop starts at the
    // top byte: 02 01 00 00 gives 258.
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(page[18 + i]);
    EXPECT_EQ(number, sequence++) << path;
    // The header is 27 fixed bytes plus one length byte per segment, with the segment count in
    // byte 26: 3 segments put the body at 30.
    const size_t body = 27 + static_cast<unsigned char>(page[26]);
    const bool continued = (page[5] & 0x01) != 0;
    // Once set, audio stays set. A FLAC frame starts with the byte 0xFF, but on a continued page
    // the first body byte lies inside a packet and proves nothing.
    audio = audio ||
            (!continued && page.size() > body && static_cast<unsigned char>(page[body]) == 0xFF);
    if (!audio) continue;
    // Clears bytes 18 to 25, the sequence number and the CRC behind it, and only after the number
    // was checked above.
    page.replace(18, 8, 8, '\0');
    pages.push_back(page);
  }
  return pages;
}

int OggPageSerial(const std::string& page) {
  uint32_t serial = 0;
  for (int i = 3; i >= 0; --i) serial = serial << 8 | static_cast<unsigned char>(page[14 + i]);
  return static_cast<int>(serial);
}

std::string MakeOggStream(int serial, const std::vector<std::string>& packets) {
  return OggStream(serial, packets);
}

std::string WithPageBody(const std::string& bytes, size_t page,
                         const std::function<void(unsigned char* body)>& change) {
  std::vector<std::string> pages = SplitOggPages(bytes);
  if (page >= pages.size()) return bytes;
  std::string& changed = pages[page];
  const size_t body = 27 + static_cast<unsigned char>(changed[26]);
  // change gets no length, so it must stay within the body; the page keeps its size.
  change(reinterpret_cast<unsigned char*>(changed.data()) + body);
  // The CRC covers the whole page, so it is set after the change.
  SetOggPageChecksum(&changed);
  std::string joined;
  for (const std::string& p : pages) joined += p;
  return joined;
}

std::string WithAnnouncedHeaderCount(const std::string& bytes, unsigned count) {
  return WithPageBody(bytes, 0, [count](unsigned char* body) {
    // The count is stored as 16 bits, high byte first: 300 becomes 1 and 44.
    body[7] = static_cast<unsigned char>(count >> 8);  // after 0x7F "FLAC" and the version
    body[8] = static_cast<unsigned char>(count & 0xFF);
  });
}

void SetOggPageChecksum(std::string* page) {
  const size_t body = 27 + static_cast<unsigned char>((*page)[26]);
  ogg_page view;
  // view points into the caller's string, so libogg writes the CRC straight into it.
  view.header = reinterpret_cast<unsigned char*>(page->data());
  view.header_len = static_cast<long>(body);
  view.body = view.header + body;
  view.body_len = static_cast<long>(page->size() - body);
  ogg_page_checksum_set(&view);
}
