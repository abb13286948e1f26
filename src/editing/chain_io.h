// Reading a chain from a file an edit session holds open, and the checks a
// chain must pass before anything may write it.
#ifndef TAGSMITH_EDITING_CHAIN_IO_H_
#define TAGSMITH_EDITING_CHAIN_IO_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <vector>

#include "files/file_reader.h"
#include "files/file_system.h"

// What ReadChainFrom found.
enum class ChainRead {
  kFailed,  // nothing read; the caller reports it with ChainErrorReport
  kIntact,
  // Read, but a block's length does not match its parsed contents (by the
  // block layout; a VORBIS_COMMENT block of length 0, which holds nothing to
  // lose, aside), or a VORBIS_COMMENT block's stored comment count is not the
  // number of entries libFLAC found in it. The chain may be shown, never
  // written: libFLAC parses such a block by its contents and would write it
  // back as parsed, and an edit recomputes the block's length and count from
  // those contents, so that no later check can see what was lost (the
  // entries after a damaged length, or every entry of a block whose count
  // was damaged).
  kDamaged,
};

// Reads the metadata chain of the file open on fd, from its start, through
// fs (Ogg FLAC when ogg is set), and checks it before any operation can
// change it. Once the chain is read, *id3v2_length is the length of a native
// file's ID3v2 tag (Id3v2TagLength), read while the file's first bytes are at
// hand; 0 for Ogg FLAC. With head, the file's first bytes as the read's
// buffer held them go there (FileReader).
ChainRead ReadChainFrom(FLAC__Metadata_Chain* chain, FileSystem& fs, int fd, bool ogg,
                        uint32_t* id3v2_length, FileHead* head = nullptr);

// The comment count of each VORBIS_COMMENT block of the chain, in chain
// order, but for blocks of length 0, which store none.
std::vector<uint32_t> CommentCounts(FLAC__Metadata_Chain* chain);

// The comment count each VORBIS_COMMENT block of the native FLAC file open
// on fd stores, in stream order, read from the file's bytes (libFLAC takes
// the number of entries it found as the count), but for blocks of length 0,
// as CommentCounts. Empty when the blocks cannot be walked.
std::vector<uint32_t> StoredCommentCounts(FileSystem& fs, int fd);

// False when a block's length no longer matches its contents: libFLAC reads
// some blocks of a damaged file by their contents rather than by the length
// in their header, keeps that length, and would write it with the contents.
bool BlockLengthsMatchContents(FLAC__Metadata_Chain* chain);

// Checks that a file an operation may change can be written, and reports
// why not: not when its chain was read damaged (reported as the write failure it stands for,
// "<name>: ERROR: writing FLAC file" with the BAD_METADATA status), nor once
// anything written to standard output failed to get there (reported as
// "<name>: ERROR: could not write to standard output").
bool CheckChainWritable(ChainRead read, const char* name);

#endif  // TAGSMITH_EDITING_CHAIN_IO_H_
