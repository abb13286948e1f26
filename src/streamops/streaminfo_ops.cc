#include "streamops/streaminfo_ops.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/diagnostics.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"

namespace {

// The field a show kind adds to the file's report; the names are those of
// the STREAMINFO block in the JSON listing.
void ReportField(const FLAC__StreamMetadata_StreamInfo& info, OperationKind kind, Json* object) {
  Json& fields = *object;
  switch (kind) {
    case OperationKind::kShowMd5sum:
      fields["md5sum"] = Hex(info.md5sum, sizeof info.md5sum);
      break;
    case OperationKind::kShowMinBlocksize:
      fields["min_blocksize"] = info.min_blocksize;
      break;
    case OperationKind::kShowMaxBlocksize:
      fields["max_blocksize"] = info.max_blocksize;
      break;
    case OperationKind::kShowMinFramesize:
      fields["min_framesize"] = info.min_framesize;
      break;
    case OperationKind::kShowMaxFramesize:
      fields["max_framesize"] = info.max_framesize;
      break;
    case OperationKind::kShowSampleRate:
      fields["sample_rate"] = info.sample_rate;
      break;
    case OperationKind::kShowChannels:
      fields["channels"] = info.channels;
      break;
    case OperationKind::kShowBps:
      fields["bits_per_sample"] = info.bits_per_sample;
      break;
    case OperationKind::kShowTotalSamples:
      fields["total_samples"] = info.total_samples;
      break;
    default:  // a set kind shows nothing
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

  if (ctx.report != nullptr) {
    ReportField(info, op.kind, &ctx.report->object);
    if (!ChangesFile(op.kind)) return true;
  } else if (ctx.prefix_with_filename) {
    // Every kind, the set kinds included, starts with the prefix.
    printf("%s:", ctx.filename);
  }

  const auto value32 = static_cast<uint32_t>(op.value);
  switch (op.kind) {
    case OperationKind::kShowMd5sum:
      for (uint8_t byte : info.md5sum) printf("%02x", byte);
      putchar('\n');
      break;
    case OperationKind::kShowMinBlocksize:
      printf("%u\n", info.min_blocksize);
      break;
    case OperationKind::kShowMaxBlocksize:
      printf("%u\n", info.max_blocksize);
      break;
    case OperationKind::kShowMinFramesize:
      printf("%u\n", info.min_framesize);
      break;
    case OperationKind::kShowMaxFramesize:
      printf("%u\n", info.max_framesize);
      break;
    case OperationKind::kShowSampleRate:
      printf("%u\n", info.sample_rate);
      break;
    case OperationKind::kShowChannels:
      printf("%u\n", info.channels);
      break;
    case OperationKind::kShowBps:
      printf("%u\n", info.bits_per_sample);
      break;
    case OperationKind::kShowTotalSamples:
      printf("%llu\n", static_cast<unsigned long long>(info.total_samples));
      break;
    default: {
      switch (op.kind) {
        case OperationKind::kSetMd5sum:
          memcpy(info.md5sum, op.md5sum, 16);
          break;
        case OperationKind::kSetMinBlocksize:
          info.min_blocksize = value32;
          break;
        case OperationKind::kSetMaxBlocksize:
          info.max_blocksize = value32;
          break;
        case OperationKind::kSetMinFramesize:
          info.min_framesize = value32;
          break;
        case OperationKind::kSetMaxFramesize:
          info.max_framesize = value32;
          break;
        case OperationKind::kSetSampleRate:
          info.sample_rate = value32;
          break;
        case OperationKind::kSetChannels:
          info.channels = value32;
          break;
        case OperationKind::kSetBps:
          info.bits_per_sample = value32;
          break;
        case OperationKind::kSetTotalSamples:
          info.total_samples = op.value;
          break;
        default:
          return false;
      }
      *ctx.needs_write = true;
    }
  }
  return true;
}
