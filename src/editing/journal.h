// The in-place write of an edit session, made whole under any kill: only the
// bytes that differ from what the file holds are written; a change within one
// page goes out in one positioned write, which no signal cuts in two (the
// kernel stops a write only between pages); a longer one goes through a
// rollback journal beside the file, which the next session on the file puts
// back.
//
// The journal, NAME.tagsmith-journal-INODE in the file's folder (JournalName),
// holds, little-endian, each checksum the 64 bits of XXH3:
//
//   header (80 bytes)   "tagsmith journal", version 3, the piece size (4096),
//                       the file's device, inode and size, the offset and
//                       length of the region, the permission bits and the
//                       length of the capability to give back, and the
//                       checksum of the 72 bytes before it;
//   capability          security.capability as the file had it (or nothing),
//                       then zeros to a multiple of 4096 bytes;
//   old bytes           the region as the file held it, then zeros to a
//                       multiple of 4096 bytes;
//   new checksums       the checksum of each 4096-byte piece of the new region,
//                       the pieces cut at multiples of 4096 of the file offset
//                       (where a kill stops a write);
//   trailer             the checksum of everything from the header's end to
//                       here, then zeros to a multiple of 4096 bytes.
//
// Its parts start at multiples of 4096 and its length is one, so that it can
// be written past the page cache (O_DIRECT): it is read only after a crash.
//
// Version 2 is the same without the zeros (the checksums follow the
// capability and the old bytes directly, and the journal ends with the
// trailer); version 1, which earlier releases wrote, is version 2 with zlib's
// CRC-32 (4 bytes) for each checksum and a header of 76 bytes. Both are read
// and put back as version 3 is.
//
// A journal of another length, or with a checksum that does not match, was
// cut short before the file was touched (it is synced before the file's first
// byte is written), and is removed.
#ifndef TAGSMITH_EDITING_JOURNAL_H_
#define TAGSMITH_EDITING_JOURNAL_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "files/file_times.h"
#include "files/open_file.h"
#include "files/signal_hold.h"

// At most 32 bytes of the file's name, ".tagsmith-journal-" and the inode
// number in hexadecimal.
std::string JournalName(const OpenFile& file);

// Writes bytes at start into the file the session holds open for writing:
// only the part that differs from what the file holds, in one positioned
// write when that part lies within one page, else through a journal (written
// and synced, its name synced, the inode marked with MarkLeftover, then the
// file written and synced, then the journal and the mark removed). A folder
// that refuses the journal's name (no write permission, a read-only mount)
// gets the write without a journal. Just before the first byte goes into the
// file the file is checked again (StillTheFileRead): a change is reported and
// gives false with *changed set, nothing written. Afterwards gives back what
// a write takes (GiveBackWhatAWriteTook) and, with kept_times, the times. Reports
// every failure and gives false.
// head holds the file's first bytes as the session read them (or nothing):
// a region it covers is not read again. With hold, the stop signals are held
// (*hold taken, when it is not yet) from before the journal, or before the one
// write when something comes after it (a mode or capability to give back,
// times to set); a single write within a page with nothing after it goes
// unheld, since no signal cuts it.
bool WriteRegion(const OpenFile& file, const std::string& bytes, off_t start,
                 const FileTimes* kept_times, bool* changed, std::string_view head = {},
                 std::optional<SignalHold>* hold = nullptr);

enum class JournalFound {
  kNone,     // no journal of this inode
  kPutBack,  // the old bytes are back; the journal is gone
  kRefused,  // reported: the file changed since, or cannot be written
};

// Looks for a journal of the file's inode, beside the file by its name (when
// by_name) and wherever the mark on the inode says (the file is locked), and
// when one is whole and the file still holds the old or the new region, or a
// mix of the two, puts the old bytes back (with the permission bits and capability the
// write took), syncs the file, removes the journal and the mark, and says so
// on stderr. The file's identity is then taken anew. A journal cut short is
// removed. Refused, and reported, when the file holds something else in the
// region or has another size, or cannot be written.
JournalFound PutBackJournal(OpenFile* file, const std::string& marked, bool by_name = true);

#endif  // TAGSMITH_EDITING_JOURNAL_H_
