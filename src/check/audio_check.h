// The check of a file's audio: every frame decoded with its checksums, and
// what the frames hold held against the metadata.
#ifndef TAGSMITH_CHECK_AUDIO_CHECK_H_
#define TAGSMITH_CHECK_AUDIO_CHECK_H_

#include <cstdint>
#include <vector>

#include "check/check_report.h"
#include "check/metadata_check.h"

// A page of the stream an Ogg FLAC decoder follows (the first page's), as
// the page walk read it.
struct OggPage {
  uint64_t number = 0;  // from 0, in file order, as the page findings count
  uint64_t offset = 0;  // where it starts in the file
  // The samples of the frames that end on it or on a page before it: its
  // granule position, or the last one given when it gives none.
  uint64_t samples = 0;
  bool continued = false;  // its last packet goes on to the next page
  bool audio = false;      // a frame starts on it or on a page before it
};

// Decodes the stream of the file open on fd (Ogg FLAC when ogg is set)
// through a descriptor of its own, from byte start (past an ID3v2 tag), with
// MD5 checking on, and adds to report: frames that do not decode (lost sync,
// a bad header, a checksum that does not match), each run of them one
// finding with its first and last sample (and the byte where it starts; in
// Ogg, the page that holds its first byte and where that page starts), frames missing or repeated,
// frames whose format or size is outside what STREAMINFO says (named as STREAMINFO's field), seek
// points that do not lead to the first sample of a frame (but for those in a damaged run), a number
// of samples other than STREAMINFO's total, and an MD5 of the decoded audio that is not the one
// stored (an MD5 of zeros is a warning: nothing to compare with). The MD5 is compared whenever
// every frame decoded, whatever bytes follow the last one.
//
// For native FLAC the bytes after the last frame are named too: an ID3v1
// tag at the very end, an APE tag before it or at the end (warnings), zero
// bytes (a warning), other bytes (a warning after a complete stream), and a
// file that ends inside a frame (cut short: an error, whether or not
// STREAMINFO gives a total).
//
// pages are the pages of the Ogg FLAC stream (CheckOggPages), by which a
// frame finding in Ogg names the page that holds the frame's first byte and
// the byte where that page starts.
//
// pages_damaged says that the Ogg pages were found damaged (CheckOggPages):
// what the frames then lack is the pages' loss, already named, and nothing
// more is said of the frames.
void CheckAudio(int fd, bool ogg, uint64_t start, const StreamFacts& facts,
                const std::vector<OggPage>& pages, bool pages_damaged, CheckReport* report);

// Walks the Ogg pages of the file open on fd, of size bytes, and adds a
// finding, with the page's number (from 0, in file order) and byte, for each
// page whose checksum does not match, that is cut off, repeated, out of
// order or missing (told by the page sequence numbers of its stream), for
// bytes that are no page between pages, and a warning for bytes after the
// last page (zeros or not), as for bytes after the last frame of native FLAC.
// The pages of the stream that the first page begins go to pages. True
// when a page was found damaged.
bool CheckOggPages(int fd, uint64_t size, CheckReport* report, std::vector<OggPage>* pages);

#endif  // TAGSMITH_CHECK_AUDIO_CHECK_H_
