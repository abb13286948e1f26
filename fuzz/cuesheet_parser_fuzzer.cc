// The cue sheet parser, in CD-DA mode and not, at several sample rates; a
// sheet it accepts and libFLAC finds legal is stored as the import stores it
// (not-CD when it fails the audio-CD rules), written out again, and must
// parse back to the same block.
//
// Input: a mode byte (bit 0: CD-DA; bits 1 to 3: the sample rate, from the
// table below), four bytes of lead-out offset (little-endian), then the sheet.
#include <FLAC/metadata.h>
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/flac_ptr.h"
#include "cuesheet/cuesheet_parser.h"
#include "cuesheet/cuesheet_writer.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kRates[8] = {44100, 48000, 32000, 96000, 22050, 8000, 1, 192000};

BlockPtr Parse(const char* text, size_t size, uint32_t rate, bool cdda, uint64_t lead_out,
               bool* ok) {
  BlockPtr cuesheet(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  Require(cuesheet != nullptr);
  FILE* in = fmemopen(const_cast<char*>(text), size, "r");
  Require(in != nullptr);
  const char* message = nullptr;
  uint32_t line = 0;
  *ok = ParseCuesheet(in, &message, &line, cuesheet.get(), rate, cdda, lead_out);
  fclose(in);
  Require(*ok || (message != nullptr && message[0] != '\0'));
  return cuesheet;
}

// What the import does after a successful parse: false for a sheet libFLAC
// refuses; a CD sheet that breaks the audio-CD rules is kept as not-CD.
bool StoreAsImported(FLAC__StreamMetadata* cuesheet, bool cdda) {
  FLAC__StreamMetadata_CueSheet& cs = cuesheet->data.cue_sheet;
  const char* violation = nullptr;
  if (!FLAC__format_cuesheet_is_legal(&cs, false, &violation)) return false;
  if (cdda && !FLAC__format_cuesheet_is_legal(&cs, true, &violation)) cs.is_cd = false;
  return true;
}

void RequireSameTracks(const FLAC__StreamMetadata_CueSheet& a,
                       const FLAC__StreamMetadata_CueSheet& b) {
  Require(strcmp(a.media_catalog_number, b.media_catalog_number) == 0);
  Require(a.lead_in == b.lead_in && a.is_cd == b.is_cd && a.num_tracks == b.num_tracks);
  for (uint32_t t = 0; t < a.num_tracks; ++t) {
    const FLAC__StreamMetadata_CueSheet_Track& x = a.tracks[t];
    const FLAC__StreamMetadata_CueSheet_Track& y = b.tracks[t];
    Require(x.offset == y.offset && x.number == y.number && x.type == y.type &&
            x.pre_emphasis == y.pre_emphasis && strcmp(x.isrc, y.isrc) == 0 &&
            x.num_indices == y.num_indices);
    for (uint32_t i = 0; i < x.num_indices; ++i) {
      Require(x.indices[i].offset == y.indices[i].offset &&
              x.indices[i].number == y.indices[i].number);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool cdda = data[0] & 1;
  const uint32_t rate = kRates[(data[0] >> 1) & 7];
  const uint64_t lead_out = uint64_t{data[1]} | uint64_t{data[2]} << 8 | uint64_t{data[3]} << 16 |
                            uint64_t{data[4]} << 24;
  const char* text = reinterpret_cast<const char*>(data + 5);
  const size_t text_size = size - 5;
  if (text_size == 0) return 0;  // fmemopen refuses an empty buffer

  bool ok = false;
  BlockPtr cuesheet = Parse(text, text_size, rate, cdda, lead_out, &ok);
  if (!ok) return 0;
  const FLAC__StreamMetadata_CueSheet& cs = cuesheet->data.cue_sheet;
  Require(cs.num_tracks > 0);
  Require(cs.tracks[cs.num_tracks - 1].offset == lead_out);
  if (!StoreAsImported(cuesheet.get(), cdda)) return 0;

  char* written = nullptr;
  size_t written_size = 0;
  FILE* out = open_memstream(&written, &written_size);
  Require(out != nullptr);
  EmitCuesheet(out, cuesheet.get(), "\"fuzz.flac\" FLAC");
  Require(fclose(out) == 0);
  bool again_ok = false;
  BlockPtr again = Parse(written, written_size, rate, cdda, lead_out, &again_ok);
  Require(again_ok);
  Require(StoreAsImported(again.get(), cdda));
  RequireSameTracks(cs, again->data.cue_sheet);
  Require(FLAC__metadata_object_is_equal(cuesheet.get(), again.get()));
  free(written);
  return 0;
}
