// Writes the seeds of flac_file_fuzzer: small FLAC files made here, encoded
// with libFLAC and given every kind of metadata block through its metadata
// interface. Each seed is a flags byte followed by the file's bytes after
// "fLaC". With --ogg, the seeds of ogg_flac_file_fuzzer instead: the same
// files as Ogg FLAC, each seed a flags byte followed by the whole file.
//   flac_seeds [--ogg] OUTPUT_FOLDER
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "editing/edit_session.h"

namespace {

// Encodes a short made-up signal at 44100 Hz. The samples argument counts per channel, so 2
// channels and 48 samples need 96 interleaved values, while libFLAC is still told 48.
bool Encode(const std::string& path, unsigned channels, unsigned bits, unsigned samples, bool ogg) {
  EncoderPtr encoder(FLAC__stream_encoder_new());
  FLAC__StreamEncoder* e = encoder.get();
  FLAC__stream_encoder_set_channels(e, channels);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, 44100);
  // 16 is the smallest block size FLAC allows, so even 64 samples give four frames.
  FLAC__stream_encoder_set_blocksize(e, 16);
  FLAC__stream_encoder_set_compression_level(e, 0);
  FLAC__stream_encoder_set_total_samples_estimate(e, samples);
  const FLAC__StreamEncoderInitStatus status =
      ogg ? FLAC__stream_encoder_init_ogg_file(e, path.c_str(), nullptr, nullptr)
          : FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) return false;
  std::vector<FLAC__int32> pcm(channels * samples);
  // The values stay within -11 to 11, which fits the 8-bit seed as well: i = 1 gives 37 % 23 - 11
  // = 3.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<FLAC__int32>((i * 37) % 23) - 11;
  // Finishing flushes the last frame and completes the stream info, so the file is usable only
  // after it succeeds.
  return FLAC__stream_encoder_process_interleaved(e, pcm.data(), samples) &&
         FLAC__stream_encoder_finish(e);
}

// Adds the blocks, in the order given, behind the metadata the encoder wrote. Each inserted block
// belongs to the chain from then on, so callers must pass new heap blocks and not free them.
bool Append(const std::string& path, bool ogg, std::vector<FLAC__StreamMetadata*> blocks) {
  ChainPtr chain(FLAC__metadata_chain_new());
  EditSession session(path.c_str(), EditAccess::kWrite);
  // The container the session recognised must be the one that was encoded.
  if (!session.Open() || session.ogg() != ogg || session.Read(chain.get()) != ChainRead::kIntact) {
    return false;
  }
  IteratorPtr it = NewIterator(chain.get());
  // Stops on the last block, since a failed step leaves the iterator where it is.
  while (FLAC__metadata_iterator_next(it.get())) {
  }
  // Inserting moves the iterator to the new block, so the next one lands behind it and the order
  // holds.
  for (FLAC__StreamMetadata* block : blocks) {
    if (!FLAC__metadata_iterator_insert_block_after(it.get(), block)) return false;
  }
  // The session reads through callbacks, so libFLAC's own write by name
  // cannot follow it: the session's write can, for both containers.
  WriteFailure failure;
  return session.Write(chain.get(), false, nullptr, &failure);
}

// Builds a tag block from NAME=value texts.
FLAC__StreamMetadata* Tags(const std::vector<std::string>& entries) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  for (const std::string& text : entries) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = static_cast<FLAC__uint32>(text.size());
    entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.c_str()));
    // The entry only borrows the string's memory; the final true makes libFLAC copy it, so the
    // block outlives the texts.
    FLAC__metadata_object_vorbiscomment_append_comment(block, entry, true);
  }
  return block;
}

// The length is that of the body alone; the four-byte block header comes on top.
FLAC__StreamMetadata* Padding(unsigned length) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
  block->length = length;
  return block;
}

// The id must have at least four characters, as exactly four bytes are copied without a
// terminator.
FLAC__StreamMetadata* Application(const char* id, const std::string& data) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
  memcpy(block->data.application.id, id, 4);
  FLAC__metadata_object_application_set_data(
      block, reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data())),
      static_cast<unsigned>(data.size()), true);
  return block;
}

// Template points carry only sample numbers, with no real stream offsets. Samples 0 and 32 both
// start a 16-sample frame and lie inside the 64-sample seeds that use this table.
FLAC__StreamMetadata* SeekTable() {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
  FLAC__metadata_object_seektable_template_append_point(block, 0);
  FLAC__metadata_object_seektable_template_append_point(block, 32);
  // Placeholders must come last in a seek table, after the points in ascending order.
  FLAC__metadata_object_seektable_template_append_placeholders(block, 1);
  return block;
}

FLAC__StreamMetadata* CueSheet() {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
  // A reference to the structure, not to its tracks: inserting a track can move the array, so
  // cs.tracks has to be read afresh afterwards.
  auto& cs = block->data.cue_sheet;
  strcpy(cs.media_catalog_number, "1234567890123");
  // Two seconds at 44100 Hz.
  cs.lead_in = 88200;
  cs.is_cd = true;
  FLAC__metadata_object_cuesheet_insert_blank_track(block, 0);
  cs.tracks[0].number = 1;
  strcpy(cs.tracks[0].isrc, "USS1Z9900001");
  FLAC__metadata_object_cuesheet_track_insert_blank_index(block, 0, 0);
  cs.tracks[0].indices[0].number = 1;
  FLAC__metadata_object_cuesheet_insert_blank_track(block, 1);
  // 170 is the lead-out number of a CD; this track has no index points, and its offset is the
  // length of the 64-sample seed.
  cs.tracks[1].number = 170;
  cs.tracks[1].offset = 64;
  return block;
}

FLAC__StreamMetadata* Picture() {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
  auto& p = block->data.picture;
  p.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
  FLAC__metadata_object_picture_set_mime_type(block, const_cast<char*>("image/png"), true);
  FLAC__metadata_object_picture_set_description(
      block, reinterpret_cast<FLAC__byte*>(const_cast<char*>("cover")), true);
  p.width = p.height = 1;
  p.depth = 24;
  static const char kData[] = "\x89PNG\r\n\x1a\n";
  // The length 8 leaves out the literal's terminating NUL.
  FLAC__metadata_object_picture_set_data(
      block, reinterpret_cast<FLAC__byte*>(const_cast<char*>(kData)), 8, true);
  return block;
}

bool WriteSeed(const std::string& folder, const std::string& name, unsigned flags,
               const std::string& flac, bool ogg) {
  FILE* in = fopen(flac.c_str(), "rb");
  if (in == nullptr) return false;
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  fclose(in);
  // The native fuzzer puts "fLaC" in front of its input itself, so the marker is dropped here; an
  // Ogg file is kept whole.
  const size_t skip = ogg ? 0 : 4;
  // Also rejects files under four bytes, which keeps the size minus skip below from wrapping
  // round.
  if (bytes.compare(0, 4, ogg ? "OggS" : "fLaC") != 0) return false;
  FILE* out = fopen((folder + "/" + name).c_str(), "wb");
  if (out == nullptr) return false;
  fputc(static_cast<int>(flags), out);
  fwrite(bytes.data() + skip, 1, bytes.size() - skip, out);
  return fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ogg = argc == 3 && strcmp(argv[1], "--ogg") == 0;
  if (argc != (ogg ? 3 : 2)) {
    fprintf(stderr, "usage: %s [--ogg] OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[argc - 1];
  // Named for its container: an edit session tells Ogg FLAC by the name.
  const std::string flac = folder + (ogg ? "/.work.oga" : "/.work.flac");
  struct Seed {
    const char* name;
    unsigned flags;
    unsigned channels, bits, samples;
    // A function rather than a list, because each call must make new blocks for the chain to own.
    std::function<std::vector<FLAC__StreamMetadata*>()> blocks;
  };
  const Seed seeds[] = {
      {"bare", 0, 1, 16, 64, [] { return std::vector<FLAC__StreamMetadata*>{}; }},
      {"tags", 0, 2, 16, 48,
       [] {
         // Field names ignore case, so TITLE and title are the same field twice; EMPTY has a value
         // of no bytes.
         return std::vector<FLAC__StreamMetadata*>{
             Tags({"TITLE=old", "ARTIST=someone", "title=again", "EMPTY="})};
       }},
      {"every-block", 1, 2, 24, 64,
       [] {
         return std::vector<FLAC__StreamMetadata*>{
             SeekTable(), Tags({"TITLE=x"}), Application("abcd", "app\0data\n"),
             CueSheet(),  Picture(),         Padding(10)};
       }},
      {"padding-padding", 16, 1, 8, 32,
       [] {
         // Three adjacent padding blocks, one with an empty body: with headers they take 4 + 44 +
         // 7 = 55 bytes.
         return std::vector<FLAC__StreamMetadata*>{Padding(0), Padding(40), Padding(3)};
       }},
      {"seekpoints", 8, 1, 16, 64,
       [] {
         return std::vector<FLAC__StreamMetadata*>{SeekTable(), Padding(200)};
       }},
      {"utf8-tags", 2 | 4, 2, 16, 16,
       [] {
         // The values hold UTF-8 sequences of two, three and four bytes.
         return std::vector<FLAC__StreamMetadata*>{
             Tags({"TITLE=caf\xc3\xa9", "NAME=\xe2\x82\xac \xf0\x9f\x8e\xb5"})};
       }},
  };
  for (const Seed& seed : seeds) {
    // The order matters: every seed reuses the same work file, which is encoded anew, then edited,
    // then copied out.
    if (!Encode(flac, seed.channels, seed.bits, seed.samples, ogg) ||
        !Append(flac, ogg, seed.blocks()) || !WriteSeed(folder, seed.name, seed.flags, flac, ogg)) {
      fprintf(stderr, "%s: cannot make seed %s\n", argv[0], seed.name);
      return 1;
    }
  }
  remove(flac.c_str());
  return 0;
}
