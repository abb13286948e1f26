#include "blocks/streaminfo_ops.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/diagnostics.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"

namespace {

// The STREAMINFO field that a kind shows or sets; kNone for the kinds of
// other routines.
enum class StreamField : uint8_t {
  kNone,
  kMd5sum,
  kMinBlocksize,
  kMaxBlocksize,
  kMinFramesize,
  kMaxFramesize,
  kSampleRate,
  kChannels,
  kBitsPerSample,
  kTotalSamples,
};

// The field a kind shows or sets, and whether it sets it.
struct FieldAccess {
  StreamField field = StreamField::kNone;
  bool sets = false;
};

constexpr FieldAccess AccessOf(OperationKind kind) {
  switch (kind) {
    case OperationKind::kShowMd5sum:
      return {StreamField::kMd5sum, false};
    case OperationKind::kShowMinBlocksize:
      return {StreamField::kMinBlocksize, false};
    case OperationKind::kShowMaxBlocksize:
      return {StreamField::kMaxBlocksize, false};
    case OperationKind::kShowMinFramesize:
      return {StreamField::kMinFramesize, false};
    case OperationKind::kShowMaxFramesize:
      return {StreamField::kMaxFramesize, false};
    case OperationKind::kShowSampleRate:
      return {StreamField::kSampleRate, false};
    case OperationKind::kShowChannels:
      return {StreamField::kChannels, false};
    case OperationKind::kShowBps:
      return {StreamField::kBitsPerSample, false};
    case OperationKind::kShowTotalSamples:
      return {StreamField::kTotalSamples, false};
    case OperationKind::kSetMd5sum:
      return {StreamField::kMd5sum, true};
    case OperationKind::kSetMinBlocksize:
      return {StreamField::kMinBlocksize, true};
    case OperationKind::kSetMaxBlocksize:
      return {StreamField::kMaxBlocksize, true};
    case OperationKind::kSetMinFramesize:
      return {StreamField::kMinFramesize, true};
    case OperationKind::kSetMaxFramesize:
      return {StreamField::kMaxFramesize, true};
    case OperationKind::kSetSampleRate:
      return {StreamField::kSampleRate, true};
    case OperationKind::kSetChannels:
      return {StreamField::kChannels, true};
    case OperationKind::kSetBps:
      return {StreamField::kBitsPerSample, true};
    case OperationKind::kSetTotalSamples:
      return {StreamField::kTotalSamples, true};
    default:
      return {};
  }
}
// Every kind sent here has its field, and sets it exactly when its row says
// it may change the file.
static_assert(HasCaseForEveryKindOf("StreamInfoOperation",
                                    [](OperationKind kind) {
                                      const FieldAccess access = AccessOf(kind);
                                      return access.field != StreamField::kNone &&
                                             access.sets == ChangesFile(kind);
                                    }),
              "a kind whose row names StreamInfoOperation needs its field in AccessOf, and "
              "kChanges exactly when it sets it");

// What a show kind shows: the field's name in the file's report (the names
// are those of the STREAMINFO block in the JSON listing) and its value, which
// the text form prints on a line of its own. The text and the JSON form both
// come from here.
struct ShownField {
  const char* name = nullptr;
  uint64_t number = 0;
  bool is_md5sum = false;  // the value is info.md5sum, not number
};

ShownField Shown(const FLAC__StreamMetadata_StreamInfo& info, StreamField field) {
  switch (field) {
    case StreamField::kMd5sum:
      return {"md5sum", 0, true};
    case StreamField::kMinBlocksize:
      return {"min_blocksize", info.min_blocksize};
    case StreamField::kMaxBlocksize:
      return {"max_blocksize", info.max_blocksize};
    case StreamField::kMinFramesize:
      return {"min_framesize", info.min_framesize};
    case StreamField::kMaxFramesize:
      return {"max_framesize", info.max_framesize};
    case StreamField::kSampleRate:
      return {"sample_rate", info.sample_rate};
    case StreamField::kChannels:
      return {"channels", info.channels};
    case StreamField::kBitsPerSample:
      return {"bits_per_sample", info.bits_per_sample};
    case StreamField::kTotalSamples:
      return {"total_samples", info.total_samples};
    case StreamField::kNone:
      break;
  }
  return {};
}

// Sets the field to the operation's value.
void SetField(FLAC__StreamMetadata_StreamInfo* info, StreamField field, const Operation& op) {
  const auto value32 = static_cast<uint32_t>(op.value);
  switch (field) {
    case StreamField::kMd5sum:
      memcpy(info->md5sum, op.md5sum, 16);
      break;
    case StreamField::kMinBlocksize:
      info->min_blocksize = value32;
      break;
    case StreamField::kMaxBlocksize:
      info->max_blocksize = value32;
      break;
    case StreamField::kMinFramesize:
      info->min_framesize = value32;
      break;
    case StreamField::kMaxFramesize:
      info->max_framesize = value32;
      break;
    case StreamField::kSampleRate:
      info->sample_rate = value32;
      break;
    case StreamField::kChannels:
      info->channels = value32;
      break;
    case StreamField::kBitsPerSample:
      info->bits_per_sample = value32;
      break;
    case StreamField::kTotalSamples:
      info->total_samples = op.value;
      break;
    case StreamField::kNone:
      break;
  }
}

}  // namespace

bool StreamInfoOperation(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
  if (block->type != FLAC__METADATA_TYPE_STREAMINFO) {
    // A valid stream always starts with STREAMINFO; never read another block
    // type's contents as its fields.
    Diagnostic("%s: ERROR: first metadata block is not STREAMINFO\n", ctx.filename);
    return false;
  }
  FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
  const FieldAccess access = AccessOf(op.kind);
  if (access.field == StreamField::kNone) return NoRoutine(ctx.filename, op.kind);

  if (!access.sets) {
    const ShownField shown = Shown(info, access.field);
    ctx.results.Say(
        [&](const ResultText& text) {
          text.Prefix();
          if (shown.is_md5sum) {
            for (uint8_t byte : info.md5sum) fprintf(text.out, "%02x", byte);
            fputc('\n', text.out);
          } else {
            fprintf(text.out, "%" PRIu64 "\n", shown.number);
          }
        },
        [&](Json& object) {
          if (shown.is_md5sum) {
            object[shown.name] = Hex(info.md5sum, sizeof info.md5sum);
          } else {
            object[shown.name] = shown.number;
          }
        });
    return true;
  }
  // Every kind, the set kinds included, starts with the prefix in text.
  ctx.results.Say([](const ResultText& text) { text.Prefix(); }, kNoFields);
  SetField(&info, access.field, op);
  *ctx.needs_write = true;
  return true;
}
