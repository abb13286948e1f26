// FLAC files for tests, made here: synthetic audio encoded with libFLAC's
// encoder, metadata added and edited through libFLAC's metadata interface.
#ifndef TAGSMITH_TESTS_SUPPORT_FIXTURES_H_
#define TAGSMITH_TESTS_SUPPORT_FIXTURES_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/flac_ptr.h"

enum class Signal { kSilence, kSine, kNoise };

struct AudioSpec {
  unsigned sample_rate = 44100;
  unsigned channels = 2;          // 1..8
  unsigned bits_per_sample = 16;  // 4..24, and 32
  uint64_t total_samples = 4410;  // per channel
  Signal signal = Signal::kSine;
  double frequency = 440.0;  // Hz, for kSine
  double amplitude = 0.5;    // fraction of full scale
  unsigned blocksize = 1152;
  unsigned compression_level = 1;
  bool ogg = false;  // Ogg FLAC instead of native FLAC
};

// Encodes a file (STREAMINFO with total samples and MD5 filled in), with the
// given blocks after STREAMINFO as libFLAC's encoder writes them (it adds a
// VORBIS_COMMENT block when there is none and, for Ogg FLAC, moves it first).
// Returns false, after a gtest failure, if libFLAC refused.
bool MakeFlacFile(const std::string& path, const AudioSpec& spec = {},
                  const std::vector<BlockPtr>& metadata = {});

// MakeFlacFile with the default audio, TITLE=t and 4096 bytes of padding:
// a short tag fits in the padding and is written in place.
bool MakePaddedFlacFile(const std::string& path);

// Encodes channel-interleaved samples (each within bits_per_sample), sample
// for sample. Returns false, after a gtest failure, if libFLAC refused.
bool EncodeSamples(const std::string& path, unsigned sample_rate, unsigned channels,
                   unsigned bits_per_sample, const std::vector<int32_t>& interleaved,
                   unsigned blocksize = 4096, unsigned compression_level = 1, bool ogg = false,
                   const std::vector<BlockPtr>& metadata = {});

// Decodes a native or Ogg FLAC file with libFLAC, MD5 checking on, into
// channel-interleaved samples. Returns false when decoding or the MD5 check
// failed.
bool DecodeSamples(const std::string& path, bool ogg, std::vector<int32_t>* interleaved);

// The samples MakeFlacFile encodes, channel-interleaved.
std::vector<int32_t> SynthesizeSamples(const AudioSpec& spec);

// Reads the file's chain, lets edit change it, writes it back (padding not
// used, so the file is rewritten exactly as edited). Native FLAC only.
bool EditChain(const std::string& path, const std::function<void(FLAC__Metadata_Chain*)>& edit);

// Replaces the file's first VORBIS_COMMENT block by one holding the entries;
// fails the test when the file has none.
bool SetFirstComments(const std::string& path, const std::vector<std::string>& entries);

// Appends the blocks after the last block of the file's chain.
bool AppendBlocks(const std::string& path, std::vector<BlockPtr> blocks);

// Removes every VORBIS_COMMENT block of the file.
bool RemoveVorbisComments(const std::string& path);

// Gives the file exactly one VORBIS_COMMENT block, holding the entries, after
// its other blocks.
bool ReplaceVorbisComments(const std::string& path, const std::vector<std::string>& entries);

// Sets STREAMINFO total_samples (0 means unknown).
bool SetTotalSamples(const std::string& path, uint64_t total_samples);

// Finds the first metadata block of the type in a FLAC file's bytes: where
// its 4-byte header starts and the length the header gives. False when there
// is none.
bool FindRawBlock(const std::string& bytes, unsigned type, size_t* header_at, size_t* length);

// Appends a block of a type libFLAC does not know (7..126) with raw contents,
// by editing the file's bytes: libFLAC cannot create such blocks.
bool AppendRawBlock(const std::string& path, unsigned type, const std::string& data);

// Replaces the data of the file's first block of the type by what patch makes
// of it, with the header's length set to the new data's size (under 16 MiB),
// for data libFLAC would not write. Fails the test, leaving the file as it
// was, when there is no such block.
void PatchBlock(const std::string& path, FLAC__MetadataType type,
                const std::function<void(std::string*)>& patch);

// The value's low `bytes` bytes, least significant first: how a
// VORBIS_COMMENT block stores its lengths and count.
std::string LittleEndian(uint32_t value, int bytes);
// The 4-byte little-endian number at `at` in data.
uint32_t LittleEndian32(const std::string& data, size_t at);
// Overwrites the 4 bytes at `at` in data with the value, least significant
// first.
void SetLittleEndian32(std::string* data, size_t at, uint32_t value);

// Where the comment count is in a VORBIS_COMMENT block's data: after the
// vendor string's length and the string.
size_t CommentCountOffset(const std::string& data);

BlockPtr MakePaddingBlock(unsigned length);
BlockPtr MakeApplicationBlock(const std::string& id4, const std::string& data);
BlockPtr MakeVorbisCommentBlock(const std::vector<std::string>& entries,
                                const std::string& vendor = "test vendor");
BlockPtr MakeSeekTableBlock(const std::vector<FLAC__StreamMetadata_SeekPoint>& points);
// A cue sheet of one track (number 1, one index at sample 0) and the
// lead-out track 255 at lead_out.
BlockPtr MakeCuesheetBlock(uint64_t lead_out);
BlockPtr MakePictureBlock(FLAC__StreamMetadata_Picture_Type type, const std::string& mime,
                          const std::string& description, unsigned width, unsigned height,
                          unsigned depth, unsigned colors, const std::string& data);

// The types of a chain's blocks, in chain order.
std::vector<FLAC__MetadataType> ChainBlockTypes(FLAC__Metadata_Chain* chain);

// The entries of a VORBIS_COMMENT block, as stored.
std::vector<std::string> CommentEntries(const FLAC__StreamMetadata& block);

// The entries of the file's first VORBIS_COMMENT block (none without one).
std::vector<std::string> FirstCommentEntries(const std::string& path, bool ogg = false);

// The number after "NAME=" in the native FLAC file's first entry of that
// name; NaN, after a gtest failure, when there is none.
double TagValue(const std::string& path, const std::string& name);

// Copies of the file's blocks, in chain order (empty when it cannot be read).
std::vector<BlockPtr> ReadBlocks(const std::string& path, bool ogg = false);

// The bytes of a native FLAC file after its last metadata block: the audio
// frames, which no operation may change. Empty when the file is not FLAC.
std::string AudioFrames(const std::string& path);
// The same for a file's bytes already in memory.
std::string AudioFramesOfBytes(const std::string& bytes);

// What is needed to tell whether a file was rewritten or touched at all.
struct FileSnapshot {
  std::string bytes;
  unsigned long long inode = 0;
  long long mtime_ns = 0;
  unsigned mode = 0;
  bool operator==(const FileSnapshot&) const = default;
};
FileSnapshot Snapshot(const std::string& path);

#endif  // TAGSMITH_TESTS_SUPPORT_FIXTURES_H_
