// Ogg files taken apart and built page by page, for the cases no encoder at
// hand writes: other codecs' streams, chained and multiplexed files, the
// header counts of other muxers.
#ifndef TAGSMITH_TESTS_SUPPORT_OGG_PAGES_H_
#define TAGSMITH_TESTS_SUPPORT_OGG_PAGES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The pages of an Ogg file's bytes, whole (header and body), in file order;
// bytes that are no page end the list.
std::vector<std::string> SplitOggPages(const std::string& bytes);

// The pages of an Ogg FLAC file from the first that starts an audio frame on,
// with sequence number and checksum cleared, which a rewrite may change; a
// rewrite must leave the rest of them as they are. Fails the test when the
// pages are not numbered 0, 1, 2, ... or belong to more than one stream.
std::vector<std::string> OggAudioPages(const std::string& path);

// The serial number of a page as SplitOggPages returns it.
int OggPageSerial(const std::string& page);

// One logical stream of the given packets, each on a page of its own (the
// first with the beginning-of-stream flag, the last with the end-of-stream
// flag), granule positions 0.
std::string MakeOggStream(int serial, const std::vector<std::string>& packets);

// The bytes of an Ogg file with the body of its page'th page (from 0) changed
// by change, which gets the body's first byte, and that page's checksum made
// good. The bytes as they are when there is no such page.
std::string WithPageBody(const std::string& bytes, size_t page,
                         const std::function<void(unsigned char* body)>& change);

// The bytes of an Ogg FLAC file with the number of header packets that its
// first packet announces set to count, the page's checksum made good.
std::string WithAnnouncedHeaderCount(const std::string& bytes, unsigned count);

// Sets the CRC of one page (header and body in one string) for its bytes as
// they are now.
void SetOggPageChecksum(std::string* page);

#endif  // TAGSMITH_TESTS_SUPPORT_OGG_PAGES_H_
