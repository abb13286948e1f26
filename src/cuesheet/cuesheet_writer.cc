#include "cuesheet/cuesheet_writer.h"

#include "cuesheet/cuesheet_parser.h"

namespace {

// A CD frame (1/75 s) at 44.1 kHz.
constexpr uint64_t kSamplesPerCdFrame = 588;

void EmitPosition(FILE* out, uint64_t sample, bool is_cd) {
  if (is_cd) {
    // All 64 bits: a frame number cut to 32 would name another position,
    // which the sheet could not be read back to.
    const uint64_t frame = sample / kSamplesPerCdFrame;
    fprintf(out, "%02llu:%02u:%02u\n", static_cast<unsigned long long>(frame / (75 * 60)),
            static_cast<unsigned>(frame / 75 % 60), static_cast<unsigned>(frame % 75));
  } else {
    fprintf(out, "%llu\n", static_cast<unsigned long long>(sample));
  }
}

// Whether the first n bytes of text, up to a zero, hold a byte that ends a
// field when the sheet is read back.
bool HasFieldSeparator(const char* text, size_t n) {
  for (size_t i = 0; i < n && text[i] != '\0'; ++i) {
    if (IsCueFieldDelimiter(text[i])) return true;
  }
  return false;
}

// Whether every index point lies on a CD frame, so that MM:SS:FF names it.
bool IndexPointsOnCdFrames(const FLAC__StreamMetadata_CueSheet& sheet) {
  for (uint32_t i = 0; i < sheet.num_tracks; ++i) {
    const FLAC__StreamMetadata_CueSheet_Track& track = sheet.tracks[i];
    for (uint32_t j = 0; j < track.num_indices; ++j) {
      if ((track.offset + track.indices[j].offset) % kSamplesPerCdFrame != 0) return false;
    }
  }
  return true;
}

}  // namespace

void EmitCuesheet(FILE* out, const FLAC__StreamMetadata* cuesheet, const char* file_reference) {
  const FLAC__StreamMetadata_CueSheet& sheet = cuesheet->data.cue_sheet;
  // The text fields come from a file and need not be terminated.
  const int catalog_length = sizeof sheet.media_catalog_number - 1;
  if (sheet.media_catalog_number[0] != '\0') {
    // Quoted only when it would otherwise be read back as several fields.
    if (HasFieldSeparator(sheet.media_catalog_number, catalog_length)) {
      fprintf(out, "CATALOG \"%.*s\"\n", catalog_length, sheet.media_catalog_number);
    } else {
      fprintf(out, "CATALOG %.*s\n", catalog_length, sheet.media_catalog_number);
    }
  }
  fprintf(out, "FILE %s\n", file_reference);
  // A CD block from elsewhere may put an index point between frames, which
  // MM:SS:FF would move to the frame before it.
  const bool in_frames = sheet.is_cd && IndexPointsOnCdFrames(sheet);

  for (uint32_t i = 0; i + 1 < sheet.num_tracks; ++i) {
    const FLAC__StreamMetadata_CueSheet_Track& track = sheet.tracks[i];
    fprintf(out, "  TRACK %02u %s\n", track.number, track.type == 1 ? "DATA" : "AUDIO");
    if (track.pre_emphasis) fputs("    FLAGS PRE\n", out);
    if (track.isrc[0] != '\0') {
      fprintf(out, "    ISRC %.*s\n", static_cast<int>(sizeof track.isrc - 1), track.isrc);
    }
    for (uint32_t j = 0; j < track.num_indices; ++j) {
      const FLAC__StreamMetadata_CueSheet_Index& index = track.indices[j];
      fprintf(out, "    INDEX %02u ", index.number);
      EmitPosition(out, track.offset + index.offset, in_frames);
    }
  }

  fprintf(out, "REM FLAC__lead-in %llu\n", static_cast<unsigned long long>(sheet.lead_in));
  if (sheet.num_tracks > 0) {
    const FLAC__StreamMetadata_CueSheet_Track& lead_out = sheet.tracks[sheet.num_tracks - 1];
    fprintf(out, "REM FLAC__lead-out %u %llu\n", lead_out.number,
            static_cast<unsigned long long>(lead_out.offset));
  }
}
