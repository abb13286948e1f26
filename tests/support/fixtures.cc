/*
 * Makes FLAC files for tests, alters their metadata, and reads files back for comparison. The
 * audio comes from a repeatable generator, so a test can synthesize the same samples again and
 * hold them against the decoded ones. Metadata changes either through a libFLAC chain, which reads
 * and writes the file, or directly in the bytes, where a block can hold contents libFLAC did not
 * build. Both ways of editing take native FLAC only, while encoding, decoding and ReadBlocks also
 * take Ogg FLAC. Blocks travel in owning BlockPtrs, and a chain becomes the owner only once
 * libFLAC has accepted the block.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/temp_dir.h"

// The result depends on the spec alone, as the noise starts from a fixed seed. Tests rely on this
// when they compare decoded samples with a second call for the same spec.
std::vector<int32_t> SynthesizeSamples(const AudioSpec& spec) {
  std::vector<int32_t> samples(spec.total_samples * spec.channels);
  // Largest positive sample: 16 bits give 2^15 - 1 = 32767. Scaling by it keeps both +1.0 and -1.0
  // within the signed range while the amplitude is at most 1.
  const double full_scale = std::ldexp(1.0, static_cast<int>(spec.bits_per_sample) - 1) - 1.0;
  uint32_t noise_state = 12345;
  for (uint64_t i = 0; i < spec.total_samples; ++i) {
    for (unsigned c = 0; c < spec.channels; ++c) {
      double value = 0.0;
      switch (spec.signal) {
        case Signal::kSilence:
          break;
        case Signal::kSine:
          // Each channel gets its own pitch, so swapped or mixed-up channels show: with a
          // frequency of 440, channel 0 has 440 Hz and channel 1 has 550 Hz.
          value = std::sin(2.0 * M_PI * spec.frequency * (1.0 + 0.25 * c) * static_cast<double>(i) /
                           spec.sample_rate);
          break;
        case Signal::kNoise:
          // One state runs through all channels and wraps modulo 2^32, so swapping the two loops
          // would change every multichannel noise signal.
          noise_state = noise_state * 1664525u + 1013904223u;
          // Maps the 32-bit state to [-1, 1): 0 becomes -1.0 and 3221225472 becomes 0.5.
          value = static_cast<double>(noise_state) / 2147483648.0 - 1.0;
          break;
      }
      samples[i * spec.channels + c] =
          static_cast<int32_t>(std::lround(value * spec.amplitude * full_scale));
    }
  }
  return samples;
}

// Every refusal by libFLAC adds a gtest failure and returns false. channels must not be 0, and
// samples beyond the last whole frame are not encoded.
bool EncodeSamples(const std::string& path, unsigned sample_rate, unsigned channels,
                   unsigned bits_per_sample, const std::vector<int32_t>& interleaved,
                   unsigned blocksize, unsigned compression_level, bool ogg,
                   const std::vector<BlockPtr>& metadata) {
  EncoderPtr encoder(FLAC__stream_encoder_new());
  FLAC__StreamEncoder* e = encoder.get();
  const uint64_t frames = interleaved.size() / channels;
  // libFLAC takes settings only before the encoder is initialised. The streamable subset is turned
  // off so that a test may choose block sizes and sample rates outside it.
  if (!FLAC__stream_encoder_set_channels(e, channels) ||
      !FLAC__stream_encoder_set_bits_per_sample(e, bits_per_sample) ||
      !FLAC__stream_encoder_set_sample_rate(e, sample_rate) ||
      !FLAC__stream_encoder_set_compression_level(e, compression_level) ||
      !FLAC__stream_encoder_set_blocksize(e, blocksize) ||
      !FLAC__stream_encoder_set_streamable_subset(e, false) ||
      !FLAC__stream_encoder_set_total_samples_estimate(e, frames)) {
    ADD_FAILURE() << "encoder settings refused";
    return false;
  }
  std::vector<FLAC__StreamMetadata*> blocks;
  // The encoder borrows these blocks and does not take them over, so the caller's BlockPtrs must
  // stay alive until the encoder has finished.
  for (const BlockPtr& block : metadata) blocks.push_back(block.get());
  if (!blocks.empty() &&
      !FLAC__stream_encoder_set_metadata(e, blocks.data(), static_cast<unsigned>(blocks.size()))) {
    ADD_FAILURE() << "encoder metadata refused";
    return false;
  }
  const FLAC__StreamEncoderInitStatus init =
      ogg ? FLAC__stream_encoder_init_ogg_file(e, path.c_str(), nullptr, nullptr)
          : FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    ADD_FAILURE() << "encoder init for " << path << ": "
                  << FLAC__StreamEncoderInitStatusString[init];
    return false;
  }
  constexpr uint64_t kChunk = 8192;
  // Counts frames, meaning one sample for each channel, hence the factor of channels in the data
  // offset. 20000 frames go in as 8192, 8192 and 3616.
  for (uint64_t done = 0; done < frames; done += kChunk) {
    const uint64_t n = std::min(kChunk, frames - done);
    if (!FLAC__stream_encoder_process_interleaved(e, interleaved.data() + done * channels,
                                                  static_cast<unsigned>(n))) {
      ADD_FAILURE() << "encoding failed";
      return false;
    }
  }
  // Finishing writes the last, possibly short, block and completes STREAMINFO, so a write error
  // can still surface here after all samples were accepted.
  if (!FLAC__stream_encoder_finish(e)) {
    ADD_FAILURE() << "encoder finish failed";
    return false;
  }
  return true;
}

bool MakeFlacFile(const std::string& path, const AudioSpec& spec,
                  const std::vector<BlockPtr>& metadata) {
  return EncodeSamples(path, spec.sample_rate, spec.channels, spec.bits_per_sample,
                       SynthesizeSamples(spec), spec.blocksize, spec.compression_level, spec.ogg,
                       metadata);
}

// The 4096 bytes of padding after the tags leave room for a small tag edit to be written in place,
// without moving the audio.
bool MakePaddedFlacFile(const std::string& path) {
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
  blocks.push_back(MakePaddingBlock(4096));
  return MakeFlacFile(path, {}, blocks);
}

namespace {

struct DecodeSink {
  std::vector<int32_t> samples;
  int errors = 0;
};

// libFLAC hands over one buffer per channel; this interleaves them into the sample order that
// SynthesizeSamples uses.
FLAC__StreamDecoderWriteStatus CollectSamples(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* data) {
  auto* sink = static_cast<DecodeSink*>(data);
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    for (unsigned c = 0; c < frame->header.channels; ++c) sink->samples.push_back(buffer[c][i]);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC reports errors such as lost sync here and then carries on decoding. Without the count, a
// damaged stream could still reach its end and pass for a good one.
void CountDecodeError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  ++static_cast<DecodeSink*>(data)->errors;
}

}  // namespace

// True only for a stream that decodes to its end, with no reported error and no MD5 mismatch. If
// the decoder cannot be initialised, *interleaved keeps its old contents; after that it receives
// whatever was decoded, even when the result is false.
bool DecodeSamples(const std::string& path, bool ogg, std::vector<int32_t>* interleaved) {
  DecodeSink sink;
  DecoderPtr decoder(FLAC__stream_decoder_new());
  FLAC__StreamDecoder* d = decoder.get();
  // Must come before init. The comparison with the MD5 in STREAMINFO is made in finish, whose
  // return value carries the verdict.
  FLAC__stream_decoder_set_md5_checking(d, true);
  const FLAC__StreamDecoderInitStatus init =
      ogg ? FLAC__stream_decoder_init_ogg_file(d, path.c_str(), CollectSamples, nullptr,
                                               CountDecodeError, &sink)
          : FLAC__stream_decoder_init_file(d, path.c_str(), CollectSamples, nullptr,
                                           CountDecodeError, &sink);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) return false;
  const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(d);
  const bool md5_ok = FLAC__stream_decoder_finish(d);
  *interleaved = std::move(sink.samples);
  return decoded && md5_ok && sink.errors == 0;
}

// Reads all metadata blocks, lets edit change them in memory, then writes them back. The file is
// written even if edit changed nothing or gave up halfway, so callers track the success of their
// edit themselves.
bool EditChain(const std::string& path, const std::function<void(FLAC__Metadata_Chain*)>& edit) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!FLAC__metadata_chain_read(chain.get(), path.c_str())) {
    ADD_FAILURE() << "cannot read chain of " << path;
    return false;
  }
  edit(chain.get());
  // The first false keeps libFLAC from resizing padding to absorb a change in size, so the blocks
  // on disk are just those edit left. The second lets the file's owner and times change.
  if (!FLAC__metadata_chain_write(chain.get(), false, false)) {
    ADD_FAILURE() << "cannot write chain of " << path << ": "
                  << FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain.get())];
    return false;
  }
  return true;
}

// Replaces the first VORBIS_COMMENT block where it stands and leaves later ones alone. The vendor
// string is replaced too, by the default of MakeVorbisCommentBlock.
bool SetFirstComments(const std::string& path, const std::vector<std::string>& entries) {
  bool replaced = false;
  const bool written = EditChain(path, [&](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    do {
      if (FLAC__metadata_iterator_get_block_type(it.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        BlockPtr block = MakeVorbisCommentBlock(entries);
        // On success the chain frees the old block and takes the new one. On refusal it takes
        // nothing, so the BlockPtr must keep the block and free it.
        replaced = FLAC__metadata_iterator_set_block(it.get(), block.get());
        if (replaced) static_cast<void>(block.release());  // the chain owns it now
        return;
      }
    } while (FLAC__metadata_iterator_next(it.get()));
  });
  if (!replaced) ADD_FAILURE() << "no VORBIS_COMMENT block replaced in " << path;
  return written && replaced;
}

// Adds the blocks after the last one, padding included, in the order given. If one is refused,
// those before it are still written and the result is false.
bool AppendBlocks(const std::string& path, std::vector<BlockPtr> blocks) {
  bool inserted = true;
  const bool written = EditChain(path, [&](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    while (FLAC__metadata_iterator_next(it.get())) {
    }
    for (BlockPtr& block : blocks) {
      // The iterator moves on to the block just inserted, which is what keeps the blocks in order.
      if (!FLAC__metadata_iterator_insert_block_after(it.get(), block.get())) {
        inserted = false;
        return;
      }
      static_cast<void>(block.release());
    }
  });
  EXPECT_TRUE(inserted) << "block insertion refused";
  return written && inserted;
}

// Starts with the second block, as the first is STREAMINFO. A file without comments also counts as
// success.
bool RemoveVorbisComments(const std::string& path) {
  return EditChain(path, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    while (FLAC__metadata_iterator_next(it.get())) {
      if (FLAC__metadata_iterator_get_block_type(it.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        // With false the block is dropped, not turned into padding. The iterator steps back to the
        // block before it, so the next step reaches the one that followed and two adjacent comment
        // blocks are both removed.
        FLAC__metadata_iterator_delete_block(it.get(), false);
      }
    }
  });
}

// Writes the file twice. Unlike SetFirstComments it removes every comment block, needs none to
// exist, and puts the new one at the end of the metadata.
bool ReplaceVorbisComments(const std::string& path, const std::vector<std::string>& entries) {
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock(entries));
  return RemoveVorbisComments(path) && AppendBlocks(path, std::move(blocks));
}

// Changes only the count in STREAMINFO, so the header can be made to disagree with the audio
// frames.
bool SetTotalSamples(const std::string& path, uint64_t total_samples) {
  return EditChain(path, [&](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    // The iterator starts at STREAMINFO, and get_block returns the chain's own block, so this
    // assignment is the whole edit.
    FLAC__metadata_iterator_get_block(it.get())->data.stream_info.total_samples = total_samples;
  });
}

namespace {

// Offset of the first audio byte and of the last metadata block's header in a
// native FLAC file; false when the bytes are not FLAC.
bool FindMetadataEnd(const std::string& bytes, size_t* audio_start, size_t* last_header) {
  // The first block header follows the four-byte marker.
  size_t pos = 4;
  if (bytes.compare(0, 4, "fLaC") != 0) return false;
  while (pos + 4 <= bytes.size()) {
    const auto b = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    // A header is one byte with the last-block flag (0x80) and the type, then a 24-bit big-endian
    // length. Length bytes 00 10 00 mean 4096, so the next header is 4100 bytes on.
    const size_t length = (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    *last_header = pos;
    pos += 4 + length;
    if (b[0] & 0x80) {
      *audio_start = pos;
      // False when the last block claims more bytes than there are. The outputs may have been set
      // by then, so they count only after true.
      return pos <= bytes.size();
    }
  }
  return false;
}

}  // namespace

// Finds the first block of the type and stops after the one flagged last, so audio bytes are never
// taken for a header. The marker is not checked, and the outputs are set only on true.
bool FindRawBlock(const std::string& bytes, unsigned type, size_t* header_at, size_t* length) {
  for (size_t pos = 4; pos + 4 <= bytes.size();) {
    const auto b = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    const size_t size = (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    if ((b[0] & 0x7f) == type) {
      *header_at = pos;
      *length = size;
      return true;
    }
    if (b[0] & 0x80) return false;
    pos += 4 + size;
  }
  return false;
}

// Adds a block byte for byte, with no check of its contents by libFLAC. The type must fit in 7
// bits and the data in the 24-bit length.
bool AppendRawBlock(const std::string& path, unsigned type, const std::string& data) {
  std::string bytes = ReadFile(path);
  size_t audio_start = 0, last_header = 0;
  if (!FindMetadataEnd(bytes, &audio_start, &last_header)) {
    ADD_FAILURE() << path << " is not a FLAC file";
    return false;
  }
  // The old last block must lose its flag, or a reader would stop there and take the new block for
  // audio.
  bytes[last_header] = static_cast<char>(bytes[last_header] & 0x7f);
  std::string header(4, '\0');
  header[0] = static_cast<char>(0x80 | type);
  // Big-endian length: 300 bytes of data give 00 01 2C.
  header[1] = static_cast<char>(data.size() >> 16);
  header[2] = static_cast<char>(data.size() >> 8);
  header[3] = static_cast<char>(data.size());
  bytes.insert(audio_start, header + data);
  WriteFile(path, bytes);
  return true;
}

// patch gets the block's contents without the header and may change their size. The flag and type
// byte stays as it was. The assertion ends only this function, so a caller runs on unless it
// checks for fatal failures.
void PatchBlock(const std::string& path, FLAC__MetadataType type,
                const std::function<void(std::string*)>& patch) {
  std::string bytes = ReadFile(path);
  size_t at = 0, length = 0;
  ASSERT_TRUE(FindRawBlock(bytes, type, &at, &length)) << "no block of type " << type;
  std::string data = bytes.substr(at + 4, length);
  patch(&data);
  bytes[at + 1] = static_cast<char>(data.size() >> 16);
  bytes[at + 2] = static_cast<char>(data.size() >> 8);
  bytes[at + 3] = static_cast<char>(data.size());
  bytes.replace(at + 4, length, data);
  WriteFile(path, bytes);
}

// Lowest byte first: 300 in 4 bytes is 2C 01 00 00. bytes must not exceed 4, the width of the
// value.
std::string LittleEndian(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

uint32_t LittleEndian32(const std::string& data, size_t at) {
  // The step through uint8_t keeps a byte such as 0xFF from being sign-extended where char is
  // signed. Four bytes must exist from at onwards.
  return uint32_t{static_cast<uint8_t>(data[at])} |
         uint32_t{static_cast<uint8_t>(data[at + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(data[at + 2])} << 16 |
         uint32_t{static_cast<uint8_t>(data[at + 3])} << 24;
}

void SetLittleEndian32(std::string* data, size_t at, uint32_t value) {
  data->replace(at, 4, LittleEndian(value, 4));
}

// Vorbis comment data starts with the vendor string's length and the string, then the number of
// comments. A vendor of 10 bytes puts that number at offset 14.
size_t CommentCountOffset(const std::string& data) {
  return 4 + LittleEndian32(data, 0);
}

BlockPtr MakePaddingBlock(unsigned length) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
  block->length = length;
  return block;
}

// id4 must hold at least 4 bytes. The final true makes libFLAC copy the data, so the block does
// not depend on the argument's lifetime.
BlockPtr MakeApplicationBlock(const std::string& id4, const std::string& data) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION));
  memcpy(block->data.application.id, id4.data(), 4);
  FLAC__metadata_object_application_set_data(
      block.get(), reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data())),
      static_cast<unsigned>(data.size()), true);
  return block;
}

BlockPtr MakeVorbisCommentBlock(const std::vector<std::string>& entries,
                                const std::string& vendor) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  // Only a view into the caller's strings, reused for the vendor and each comment; the true
  // arguments make libFLAC copy the text before the view moves on.
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = static_cast<FLAC__uint32>(vendor.size());
  entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(vendor.data()));
  FLAC__metadata_object_vorbiscomment_set_vendor_string(block.get(), entry, true);
  for (const std::string& text : entries) {
    entry.length = static_cast<FLAC__uint32>(text.size());
    entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()));
    FLAC__metadata_object_vorbiscomment_append_comment(block.get(), entry, true);
  }
  return block;
}

BlockPtr MakeSeekTableBlock(const std::vector<FLAC__StreamMetadata_SeekPoint>& points) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
  // The slots must exist first, as set_point only overwrites one. The points stay in the given
  // order, neither sorted nor checked.
  FLAC__metadata_object_seektable_resize_points(block.get(), static_cast<unsigned>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    FLAC__metadata_object_seektable_set_point(block.get(), static_cast<unsigned>(i), points[i]);
  }
  return block;
}

// Builds the shortest useful cue sheet: track 1 with index 1 at offset 0, then the lead-out track.
BlockPtr MakeCuesheetBlock(uint64_t lead_out) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  FLAC__StreamMetadata_CueSheet_Track track{};
  track.number = 1;
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_insert_track(block.get(), 0, &track, true));
  FLAC__StreamMetadata_CueSheet_Index index{};
  index.number = 1;
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_index(block.get(), 0, 0, index));
  // 255 is the lead-out number of a cue sheet that is not from a CD. The struct can be reused
  // because the block holds a copy, and its index list is still empty because the index went into
  // that copy.
  track.number = 255;
  track.offset = lead_out;
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_insert_track(block.get(), 1, &track, true));
  return block;
}

// The dimensions, depth and colors are stored as given, without a look at the data, so they may
// contradict the image. MIME type and description end at their first NUL; the data has an explicit
// length and may contain any byte.
BlockPtr MakePictureBlock(FLAC__StreamMetadata_Picture_Type type, const std::string& mime,
                          const std::string& description, unsigned width, unsigned height,
                          unsigned depth, unsigned colors, const std::string& data) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
  block->data.picture.type = type;
  FLAC__metadata_object_picture_set_mime_type(block.get(), const_cast<char*>(mime.c_str()), true);
  FLAC__metadata_object_picture_set_description(
      block.get(), reinterpret_cast<FLAC__byte*>(const_cast<char*>(description.c_str())), true);
  block->data.picture.width = width;
  block->data.picture.height = height;
  block->data.picture.depth = depth;
  block->data.picture.colors = colors;
  FLAC__metadata_object_picture_set_data(
      block.get(), reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data())),
      static_cast<FLAC__uint32>(data.size()), true);
  return block;
}

std::vector<FLAC__MetadataType> ChainBlockTypes(FLAC__Metadata_Chain* chain) {
  std::vector<FLAC__MetadataType> types;
  IteratorPtr it = NewIterator(chain);
  do {
    types.push_back(FLAC__metadata_iterator_get_block_type(it.get()));
  } while (FLAC__metadata_iterator_next(it.get()));
  return types;
}

// An unreadable file gives an empty vector and no gtest failure. A readable one has at least
// STREAMINFO, so callers can take empty as failure.
std::vector<BlockPtr> ReadBlocks(const std::string& path, bool ogg) {
  std::vector<BlockPtr> blocks;
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!(ogg ? FLAC__metadata_chain_read_ogg(chain.get(), path.c_str())
            : FLAC__metadata_chain_read(chain.get(), path.c_str()))) {
    return blocks;
  }
  IteratorPtr it = NewIterator(chain.get());
  do {
    // The chain frees its own blocks when this function returns, so the caller gets clones.
    blocks.emplace_back(FLAC__metadata_object_clone(FLAC__metadata_iterator_get_block(it.get())));
  } while (FLAC__metadata_iterator_next(it.get()));
  return blocks;
}

// The block must be a VORBIS_COMMENT, since its data is a union. Using the stored lengths keeps
// any NUL inside an entry.
std::vector<std::string> CommentEntries(const FLAC__StreamMetadata& block) {
  std::vector<std::string> entries;
  const FLAC__StreamMetadata_VorbisComment& vc = block.data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
    entries.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry),
                         vc.comments[i].length);
  }
  return entries;
}

// Empty for an unreadable file, a file without a comment block and a block without entries alike.
std::vector<std::string> FirstCommentEntries(const std::string& path, bool ogg) {
  for (const BlockPtr& block : ReadBlocks(path, ogg)) {
    if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) return CommentEntries(*block);
  }
  return {};
}

double TagValue(const std::string& path, const std::string& name) {
  for (const std::string& tag : FirstCommentEntries(path)) {
    // Including the "=" keeps a longer name with the same beginning from matching; case matters.
    // strtod stops at the unit, so "-7.50 dB" gives -7.5.
    if (tag.rfind(name + "=", 0) == 0) return strtod(tag.c_str() + name.size() + 1, nullptr);
  }
  ADD_FAILURE() << name << " missing in " << path;
  // NAN compares unequal to everything, so a check on the value fails as well.
  return NAN;
}

std::string AudioFrames(const std::string& path) {
  return AudioFramesOfBytes(ReadFile(path));
}

// Everything from the first frame to the end of the file. Bytes that are not native FLAC give an
// empty string, so two Ogg FLAC files always compare equal here and need their decoded samples
// compared instead.
std::string AudioFramesOfBytes(const std::string& bytes) {
  size_t audio_start = 0, last_header = 0;
  if (!FindMetadataEnd(bytes, &audio_start, &last_header)) return "";
  return bytes.substr(audio_start);
}

// Besides the bytes, the inode shows a file replaced by a rename and the modification time shows a
// rewrite with the same contents. If stat fails, those fields keep their defaults.
FileSnapshot Snapshot(const std::string& path) {
  FileSnapshot snapshot;
  snapshot.bytes = ReadFile(path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    snapshot.inode = st.st_ino;
    snapshot.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    snapshot.mode = st.st_mode & 07777;
  }
  return snapshot;
}
