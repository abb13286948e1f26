#include "blocks/seekpoints.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "common/flac_ptr.h"
#include "editing/chain_error_report.h"
#include "files/open_file.h"

namespace {

// What the decoder callbacks share while the points are filled in.
struct SeekpointFiller {
  FLAC__StreamMetadata_SeekTable* seek_table = nullptr;
  uint64_t samples_written = 0;  // per channel, decoded so far
  uint64_t audio_offset = 0;     // file position of the first frame
  uint64_t last_offset = 0;      // file position of the next frame to decode
  uint32_t first_point_to_check = 0;
  bool error_occurred = false;
  FLAC__StreamDecoderErrorStatus error_status = FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC;
};

__attribute__((format(printf, 1, 2))) void Report(const char* format, ...) {
  fflush(stdout);
  va_list args;
  va_start(args, format);
  DiagnosticV(format, args);
  va_end(args);
}

// The seconds of a "#s" item, read with "." as the decimal point whatever the
// locale, since that is the only separator an item may hold. 0 when there is
// no number.
double LeadingSeconds(std::string_view item) {
  double seconds = 0.0;
  if (std::from_chars(item.data(), item.data() + item.size(), seconds).ec != std::errc()) {
    return 0.0;
  }
  return seconds;
}

// The most points a SEEKTABLE block can hold: its length field has 24 bits
// and each point takes 18 bytes.
uint32_t MaxSeekPoints() {
  return ((uint32_t{1} << FLAC__STREAM_METADATA_LENGTH_LEN) - 1) /
         FLAC__STREAM_METADATA_SEEKPOINT_LENGTH;
}

enum class Appended { kOk, kFailed, kTooMany };

Appended Result(bool appended) {
  return appended ? Appended::kOk : Appended::kFailed;
}

// Appends the template points of one item (without its ";"). kFailed when
// libFLAC fails to grow the table; kTooMany, with nothing appended, when the
// item alone names more distinct points than max_points. Items that name no
// point add nothing and succeed.
Appended AppendItem(FLAC__StreamMetadata* table, std::string_view item, uint64_t total,
                    uint32_t rate, uint32_t max_points) {
  if (item == "X") {
    return Result(FLAC__metadata_object_seektable_template_append_placeholders(table, 1));
  }
  const std::string text(item);  // the C conversions need a terminated text
  if (item.back() == 'x') {
    const long long count = std::clamp<long long>(strtoll(text.c_str(), nullptr, 10), 0, INT32_MAX);
    if (count <= 0) return Appended::kOk;
    // Points spaced closer than one sample only repeat sample numbers, which
    // the compacting sort removes again: asking for at most one point per
    // sample gives the same table without allocating for the repeats.
    const uint64_t points = std::min<uint64_t>(count, total);
    if (points > max_points) return Appended::kTooMany;  // all distinct
    return Result(FLAC__metadata_object_seektable_template_append_spaced_points(
        table, static_cast<uint32_t>(points), total));
  }
  if (item.back() == 's') {
    const double seconds = LeadingSeconds(item);
    if (!(seconds > 0.0)) return Appended::kOk;
    const double product = seconds * rate;
    uint64_t spacing = product >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(product);
    spacing = std::max<uint64_t>(spacing, rate / 2);  // never closer than half a second
    if (spacing == 0) return Appended::kOk;
    // Points at 0, spacing, 2 * spacing, ... below total.
    if ((total - 1) / spacing >= max_points) return Appended::kTooMany;
    if (spacing <= UINT32_MAX) {
      return Result(FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
          table, static_cast<uint32_t>(spacing), total));
    }
    // Too wide for libFLAC's argument; such a spacing gives only a few points.
    for (uint64_t sample = 0;; sample += spacing) {
      if (!FLAC__metadata_object_seektable_template_append_point(table, sample)) {
        return Appended::kFailed;
      }
      if (total - sample <= spacing) return Appended::kOk;
    }
  }
  char* end = nullptr;
  const long long number = strtoll(text.c_str(), &end, 10);
  const bool counts = number > 0 || (number == 0 && end != text.c_str() && *end == '\0');
  if (!counts || static_cast<uint64_t>(number) > total - 1) return Appended::kOk;
  return Result(
      FLAC__metadata_object_seektable_template_append_point(table, static_cast<uint64_t>(number)));
}

// Appends the points of every item of the text, and leaves the table sorted
// without repeated sample numbers. kTooMany as soon as the points cannot fit
// in a block: the table is compacted whenever it grows past that, so it
// never holds much more than a block's worth.
Appended AppendItems(FLAC__StreamMetadata* table, std::string_view spec, uint64_t total,
                     uint32_t rate) {
  const uint32_t max_points = MaxSeekPoints();
  const auto compact = [&] {
    if (!FLAC__metadata_object_seektable_template_sort(table, /*compact=*/true)) {
      return Appended::kFailed;
    }
    return table->data.seek_table.num_points > max_points ? Appended::kTooMany : Appended::kOk;
  };
  while (!spec.empty()) {
    const size_t end = spec.find(';');
    const std::string_view item = spec.substr(0, end);
    spec.remove_prefix(end == std::string_view::npos ? spec.size() : end + 1);
    if (item.empty()) continue;
    const Appended appended = AppendItem(table, item, total, rate, max_points);
    if (appended != Appended::kOk) return appended;
    if (table->data.seek_table.num_points > max_points) {
      if (const Appended compacted = compact(); compacted != Appended::kOk) return compacted;
    }
  }
  return compact();
}

// Moves every point whose target lies in this frame to the frame's start.
// Points are sorted, so those before first_point_to_check are settled.
FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder* decoder,
                                             const FLAC__Frame* frame, const FLAC__int32* const[],
                                             void* client_data) {
  auto& filler = *static_cast<SeekpointFiller*>(client_data);
  if (filler.error_occurred) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  const uint32_t blocksize = frame->header.blocksize;
  const uint64_t frame_first = filler.samples_written;
  const uint64_t frame_last = frame_first + blocksize - 1;
  FLAC__StreamMetadata_SeekTable& table = *filler.seek_table;
  while (filler.first_point_to_check < table.num_points) {
    FLAC__StreamMetadata_SeekPoint& point = table.points[filler.first_point_to_check];
    if (point.sample_number > frame_last) break;
    ++filler.first_point_to_check;
    if (point.sample_number >= frame_first) {
      point.sample_number = frame_first;
      point.stream_offset = filler.last_offset - filler.audio_offset;
      point.frame_samples = blocksize;
    }
  }
  filler.samples_written += blocksize;
  return FLAC__stream_decoder_get_decode_position(decoder, &filler.last_offset)
             ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
             : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

// Keeps the first error; the next frame's write callback stops the decoding.
void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                   void* client_data) {
  auto& filler = *static_cast<SeekpointFiller*>(client_data);
  if (filler.error_occurred) return;
  filler.error_occurred = true;
  filler.error_status = status;
}

// Decodes the file once and gives each point of the table its frame.
bool FillPoints(const char* filename, FLAC__StreamMetadata_SeekTable* table) {
  DecoderPtr decoder(FLAC__stream_decoder_new());
  if (!decoder) {
    Report("%s: ERROR (--add-seekpoint) creating the decoder instance\n", filename);
    return false;
  }
  FLAC__StreamDecoder* d = decoder.get();
  FLAC__stream_decoder_set_md5_checking(d, false);
  FLAC__stream_decoder_set_metadata_ignore_all(d);
  SeekpointFiller filler;
  filler.seek_table = table;
  if (FLAC__stream_decoder_init_file(d, filename, WriteCallback, nullptr, ErrorCallback, &filler) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    Report("%s: ERROR (--add-seekpoint) initializing the decoder instance (%s)\n", filename,
           FLAC__stream_decoder_get_resolved_state_string(d));
    return false;
  }
  if (!FLAC__stream_decoder_process_until_end_of_metadata(d)) {
    Report("%s: ERROR (--add-seekpoint) decoding file (%s)\n", filename,
           FLAC__stream_decoder_get_resolved_state_string(d));
    return false;
  }
  if (!FLAC__stream_decoder_get_decode_position(d, &filler.audio_offset)) {
    Report("%s: ERROR (--add-seekpoint) decoding file\n", filename);
    return false;
  }
  filler.last_offset = filler.audio_offset;
  if (!FLAC__stream_decoder_process_until_end_of_stream(d)) {
    Report("%s: ERROR (--add-seekpoint) decoding file (%s)\n", filename,
           FLAC__stream_decoder_get_resolved_state_string(d));
    return false;
  }
  if (filler.error_occurred) {
    Report("%s: ERROR (--add-seekpoint) decoding file (%u:%s)\n", filename,
           static_cast<unsigned>(filler.error_status),
           FLAC__StreamDecoderErrorStatusString[filler.error_status]);
    return false;
  }
  return true;
}

}  // namespace

bool AddSeekpoints(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  FLAC__StreamMetadata* table = nullptr;
  uint64_t total = 0;
  uint32_t rate = 0;
  do {
    FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      total = block->data.stream_info.total_samples;
      rate = block->data.stream_info.sample_rate;
    } else if (block->type == FLAC__METADATA_TYPE_SEEKTABLE) {
      table = block;
      break;
    }
  } while (FLAC__metadata_iterator_next(it.get()));

  if (total == 0) {
    Report(
        "%s: ERROR: cannot add seekpoints because STREAMINFO block does not specify "
        "total_samples\n",
        ctx.filename);
    return false;
  }
  if (table == nullptr) {
    BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
    if (!block) FatalError("out of memory allocating SEEKTABLE block");
    while (FLAC__metadata_iterator_prev(it.get())) {
    }
    // Right after STREAMINFO, where readers look for it.
    if (!FLAC__metadata_iterator_insert_block_after(it.get(), block.get())) {
      ChainErrorReport(ctx.chain, "%s: ERROR: adding new SEEKTABLE block to metadata",
                       ctx.filename);
      return false;
    }
    table = block.release();
  }
  it.reset();

  switch (AppendItems(table, op.seekpoint_spec, total, rate)) {
    case Appended::kOk:
      break;
    case Appended::kFailed:
      Report("%s: ERROR (internal) preparing seektable with seekpoints\n", ctx.filename);
      return false;
    case Appended::kTooMany:
      Report("%s: ERROR: too many seekpoints, a SEEKTABLE block holds at most %u\n", ctx.filename,
             MaxSeekPoints());
      return false;
  }
  if (!FillPoints(ctx.filename, &table->data.seek_table)) return false;
  *ctx.needs_write = true;
  // Points that landed on the same frame start are duplicates now: all but
  // one become placeholders at the end.
  FLAC__format_seektable_sort(&table->data.seek_table);
  return true;
}

bool SeekpointsApplyTo(const CommandOptions& options, const std::string& name) {
  const Operation* seekpoints = FindFirst(options.ops, OperationKind::kAddSeekpoint);
  if (seekpoints == nullptr || !IsOggFlacName(name)) return true;
  // An --add-seekpoint option always leaves an item; an operation without
  // one was made only to take a cue sheet's points.
  if (!seekpoints->seekpoint_spec.empty()) {
    Report(
        "%s: ERROR: cannot add seek points to an Ogg FLAC file: the byte offsets of a "
        "SEEKTABLE address native FLAC frames, not Ogg pages\n",
        name.c_str());
  } else {
    Report(
        "%s: ERROR: cannot add the cue sheet's seek points to an Ogg FLAC file: the byte "
        "offsets of a SEEKTABLE address native FLAC frames, not Ogg pages; use "
        "--no-cued-seekpoints to import the cue sheet alone\n",
        name.c_str());
  }
  return false;
}

bool SeekpointsApplyToEveryFile(const CommandOptions& options) {
  bool ok = true;
  for (const std::string& name : options.file_names) {
    if (!SeekpointsApplyTo(options, name)) ok = false;
  }
  return ok;
}
