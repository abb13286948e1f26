// The one place where chains are read from and written to disk.
#ifndef TAGSMITH_CHAIN_CHAIN_IO_H_
#define TAGSMITH_CHAIN_CHAIN_IO_H_

#include <FLAC/metadata.h>

#include <string>

#include "chain/file_times.h"
#include "chain/resolve_links.h"  // for its test, which sits in chain_io_test.cc

// True when the named file is read and written as Ogg FLAC: its name ends in
// ".ogg" or ".oga", in lower case.
bool IsOggFlacName(const std::string& name);

// What ReadChain found.
enum class ChainRead {
  kFailed,  // nothing read; the caller reports it with ChainErrorReport
  kSound,
  // Read, but a block's length does not match its parsed contents
  // (by the block layout; a VORBIS_COMMENT block of length 0, which
  // holds nothing to lose, aside). The chain may be shown, never written:
  // libFLAC parses such a block by its contents and would write it back as
  // parsed, and an edit recomputes the block's length from those contents, so
  // that no later check can see what was lost (the entries after a damaged
  // length, or every entry of a block whose count was damaged).
  kDamaged,
};

// Reads the metadata chain of the named file (Ogg FLAC when ogg is set;
// native FLAC through I/O callbacks, FileReader, as WriteChain needs) and
// checks it before any operation can change it.
ChainRead ReadChain(FLAC__Metadata_Chain* chain, const char* name, bool ogg = false);

// Whether a file that an operation may change can be written: not when its
// chain was read damaged (reported as the write failure it stands for,
// "<name>: ERROR: writing FLAC file" with the BAD_METADATA status), nor once
// anything written to standard output failed to get there (reported as
// "<name>: ERROR: could not write to standard output").
bool MayWriteChain(ChainRead read, const char* name);

// Reads the chain as ReadChain does and reports a failure (kFailed) as
// "<name>: ERROR: reading metadata" with the chain's status; a file read as
// Ogg FLAC that holds something else (native FLAC, another Ogg stream) gets
// the not-a-FLAC-file status and a line on what it holds.
ChainRead LoadChain(FLAC__Metadata_Chain* chain, const char* name, bool ogg);

// Writes the chain back to the file it was read from (by ReadChain). When the
// change fits, libFLAC writes the metadata over the old bytes, and the file
// keeps everything else by itself; otherwise the whole file is rewritten by
// RewriteFile, which keeps its owner and group (where permitted), mode,
// extended attributes and hard links. A file this process may not write is
// refused (libFLAC alone would replace it through its folder). With
// kept_times (from TakeFileTimes, before the file was read) both times are
// set to them, to the nanosecond, after the write; without, the write moves
// the modification time as writes do. A chain with a block whose length no
// longer matches its contents (libFLAC reads some damaged blocks that way) is
// refused with BAD_METADATA and the file left as it is. A chain read as Ogg
// FLAC (ogg set) is written back as Ogg FLAC, always as a whole-file rewrite
// (WriteOggFlacChain). Returns false on failure with *failure set to the
// reason and, when the Ogg structure of the file was refused, *explanation
// (when not null) to a text that says why, else null; the caller reports them
// with ChainStatusExplained.
bool WriteChain(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                const FileTimes* kept_times, FLAC__Metadata_ChainStatus* failure, bool ogg = false,
                const char** explanation = nullptr);

// The write that ends an edit: sorts the padding to the end when padding may
// be used, writes the chain with WriteChain and reports a failure as
// "<name>: ERROR: writing FLAC file". Returns false when the write failed.
bool SaveEditedChain(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                     const FileTimes* kept_times, bool ogg = false);

#endif  // TAGSMITH_CHAIN_CHAIN_IO_H_
