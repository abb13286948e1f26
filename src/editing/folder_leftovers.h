// Whether a file has a leftover beside it by name (a journal, a copy-back's
// copy), from one listing of its folder instead of two lookups for each file:
// a run over a library's folders then looks at each folder once.
//
// The listing is read for the second file of a folder that a run reaches in a
// row (sooner for a small folder than for a large one) and holds only while
// the folder's change time stays as it was when the listing began: any entry
// made or removed since (a journal that another run made after the listing,
// and then was killed) changes it, and from then on the folder's files are
// looked for by name again. The change time must be older than the listing by
// more than the clock's grain (else a change within the same tick would not
// show), and the folder's file system must keep user extended attributes (on
// which a writer marks the inode before it makes its leftover, a second way in
// which the session finds one); elsewhere every file is looked for by name.
#ifndef TAGSMITH_EDITING_FOLDER_LEFTOVERS_H_
#define TAGSMITH_EDITING_FOLDER_LEFTOVERS_H_

#include "files/open_file.h"

// True when the listing of the file's folder (file.folder), still current,
// holds neither the file's CopyBackName nor its JournalName; false when they
// are to be looked for by name, and always for a file reached through another
// file system than RealFileSystem(). The file is open and its identity taken.
bool NoLeftoverNamedBeside(const OpenFile& file);

#endif  // TAGSMITH_EDITING_FOLDER_LEFTOVERS_H_
