#include "streamops/streaminfo_ops.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/flac_ptr.h"
#include "common/json_report.h"

namespace {

// What a show kind shows: its field of the file's report (the names are those
// of the STREAMINFO block in the JSON listing) and its value, which the text
// form prints on a line of its own. One place for both forms, so that no show
// kind can print in one and not the other.
struct ShownField {
  const char* name = nullptr;  // null: the kind shows nothing (a set kind)
  uint64_t number = 0;
  bool is_md5sum = false;  // the value is info.md5sum, not number
};

ShownField FieldShownBy(const FLAC__StreamMetadata_StreamInfo& info, OperationKind kind) {
  switch (kind) {
    case OperationKind::kShowMd5sum:
      return {"md5sum", 0, true};
    case OperationKind::kShowMinBlocksize:
      return {"min_blocksize", info.min_blocksize};
    case OperationKind::kShowMaxBlocksize:
      return {"max_blocksize", info.max_blocksize};
    case OperationKind::kShowMinFramesize:
      return {"min_framesize", info.min_framesize};
    case OperationKind::kShowMaxFramesize:
      return {"max_framesize", info.max_framesize};
    case OperationKind::kShowSampleRate:
      return {"sample_rate", info.sample_rate};
    case OperationKind::kShowChannels:
      return {"channels", info.channels};
    case OperationKind::kShowBps:
      return {"bits_per_sample", info.bits_per_sample};
    case OperationKind::kShowTotalSamples:
      return {"total_samples", info.total_samples};
    default:  // a set kind
      return {};
  }
}

// Sets the field of a set kind; false for a kind without a case here.
bool SetField(FLAC__StreamMetadata_StreamInfo* info, const Operation& op) {
  const auto value32 = static_cast<uint32_t>(op.value);
  switch (op.kind) {
    case OperationKind::kSetMd5sum:
      memcpy(info->md5sum, op.md5sum, 16);
      return true;
    case OperationKind::kSetMinBlocksize:
      info->min_blocksize = value32;
      return true;
    case OperationKind::kSetMaxBlocksize:
      info->max_blocksize = value32;
      return true;
    case OperationKind::kSetMinFramesize:
      info->min_framesize = value32;
      return true;
    case OperationKind::kSetMaxFramesize:
      info->max_framesize = value32;
      return true;
    case OperationKind::kSetSampleRate:
      info->sample_rate = value32;
      return true;
    case OperationKind::kSetChannels:
      info->channels = value32;
      return true;
    case OperationKind::kSetBps:
      info->bits_per_sample = value32;
      return true;
    case OperationKind::kSetTotalSamples:
      info->total_samples = op.value;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool StreamInfoOperation(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
  if (block->type != FLAC__METADATA_TYPE_STREAMINFO) {
    // A valid stream always starts with STREAMINFO; never read another block
    // type's contents as its fields.
    fprintf(stderr, "%s: ERROR: first metadata block is not STREAMINFO\n", ctx.filename);
    return false;
  }
  FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;

  // A kind that only reads is a show kind and must show a field; one that
  // changes the file is a set kind and must set one.
  const ShownField shown = FieldShownBy(info, op.kind);
  if (!ChangesFile(op.kind)) {
    if (shown.name == nullptr) return NoRoutine(ctx.filename, op.kind);
    if (ctx.report != nullptr) {
      Json& fields = ctx.report->object;
      if (shown.is_md5sum) {
        fields[shown.name] = Hex(info.md5sum, sizeof info.md5sum);
      } else {
        fields[shown.name] = shown.number;
      }
      return true;
    }
    if (ctx.prefix_with_filename) printf("%s:", ctx.filename);
    if (shown.is_md5sum) {
      for (uint8_t byte : info.md5sum) printf("%02x", byte);
      putchar('\n');
    } else {
      printf("%" PRIu64 "\n", shown.number);
    }
    return true;
  }
  // Every kind, the set kinds included, starts with the prefix in text.
  if (ctx.report == nullptr && ctx.prefix_with_filename) printf("%s:", ctx.filename);
  if (!SetField(&info, op)) return NoRoutine(ctx.filename, op.kind);
  *ctx.needs_write = true;
  return true;
}
