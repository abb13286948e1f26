/*
 * Decodes a FLAC or Ogg FLAC track into a sink, and provides the sink that works out ReplayGain
 * 1.0 gain and peak. DecodeTrack opens the file and runs libFLAC, which pulls bytes through the
 * read callbacks and hands first the stream format, then each block, to the sink. The callbacks
 * share one DecodeContext, whose error flag stops the decode at the next block. AnalyzeTrack can
 * put a FrameQueue between decoding and analysis; the worker thread then uses the analysis state
 * until it is joined, and only afterwards is the result taken.
 */
#include "replaygain/track_decoder.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/flac_ptr.h"
#include "common/stop_signals.h"
#include "replaygain/frame_queue.h"

namespace {

// What the decoder's callbacks share: the format from the STREAMINFO block,
// a flag for anything that went wrong, and where the audio goes.
struct StreamInput;

struct DecodeContext {
  DecodeSink* sink = nullptr;
  StreamInput* input = nullptr;
  // Stays zero until STREAMINFO arrives, which is how DecodeOpenTrack recognises a stream that had
  // none.
  unsigned channels = 0;
  unsigned bits_per_sample = 0;
  unsigned sample_rate = 0;
  // Once set it is not cleared, so a track with any reported error fails as a whole.
  bool error = false;
};

void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                      void* client_data) {
  auto* ctx = static_cast<DecodeContext*>(client_data);
  if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
  ctx->channels = info.channels;
  ctx->bits_per_sample = info.bits_per_sample;
  ctx->sample_rate = info.sample_rate;
  // This callback has no return value to stop the decoder with, so a refusal by the sink is noted
  // here and WriteCallback aborts on the first block.
  if (!ctx->sink->Begin(info)) ctx->error = true;
}

// libFLAC can resynchronise after such an error and go on. The flag keeps a track with damaged or
// lost audio from yielding a result.
void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client_data) {
  static_cast<DecodeContext*>(client_data)->error = true;
}

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client_data) {
  auto* ctx = static_cast<DecodeContext*>(client_data);
  const FLAC__FrameHeader& header = frame->header;
  // The sink learns the format once, in Begin, so a block that departs from it cannot be passed
  // on. The error test comes first, which keeps Frame from being called after Begin has refused.
  if (ctx->error || header.bits_per_sample != ctx->bits_per_sample ||
      header.channels != ctx->channels || header.sample_rate != ctx->sample_rate ||
      !ctx->sink->Frame(buffer, header.blocksize)) {
    ctx->error = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Largest magnitude of n samples, as a 64-bit value so that the most
// negative 32-bit sample has one.
int64_t PeakOf(const FLAC__int32* samples, unsigned n) {
  FLAC__int32 low = 0, high = 0;
  for (unsigned i = 0; i < n; ++i) {
    low = std::min(low, samples[i]);
    high = std::max(high, samples[i]);
  }
  // Widening before the negation matters: -2147483648 has no positive counterpart in 32 bits. Both
  // extremes start at 0, so an empty block gives 0.
  return std::max<int64_t>(high, -static_cast<int64_t>(low));
}

void Scale(const FLAC__int32* samples, size_t n, float scale, float* out) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(samples[i]) * scale;
}

// Feeds one decoded block to the analysis, scaled to 16-bit level, in
// chunks, and notes its peak. False when the analysis refused a chunk.
bool AnalyzeFrame(GainAnalysisState* analysis, const FLAC__int32* const buffer[],
                  unsigned blocksize, int channels, int bps) {
  // Powers of two, so the scaling itself never rounds.
  const float scale = static_cast<float>(std::ldexp(1.0, 16 - bps));
  // The peak is taken from the integer samples over all channels, before any conversion to float
  // could round a 32-bit sample.
  int64_t block_peak = 0;
  for (int c = 0; c < channels; ++c) {
    block_peak = std::max(block_peak, PeakOf(buffer[c], blocksize));
  }
  // The last chunk is cut to what remains of the block. For mono the right buffer is passed on
  // without being filled, and channels tells the analysis so.
  for (unsigned done = 0; done < blocksize; done += kGainChunkSamples) {
    const size_t n = std::min<size_t>(kGainChunkSamples, blocksize - done);
    Scale(buffer[0] + done, n, scale, analysis->left.data());
    if (channels == 2) Scale(buffer[1] + done, n, scale, analysis->right.data());
    if (!AnalyzeChunk(analysis, analysis->left.data(), analysis->right.data(), n, channels)) {
      return false;
    }
  }
  // Full scale is 2^(bps-1), so a 16-bit sample of -32768 gives exactly 1.0 and 32767 slightly
  // less. A refused chunk returns earlier and leaves this block's peak unrecorded.
  NoteBlockPeak(analysis, static_cast<double>(block_peak) / std::ldexp(1.0, bps - 1));
  return true;
}

// ReplayGain 1.0: the frames go to the analysis directly or, when another
// thread analyses, through queue.
class GainSink : public DecodeSink {
 public:
  GainSink(GainAnalysisState* analysis, FrameQueue* queue) : analysis_(analysis), queue_(queue) {}

  bool Begin(const FLAC__StreamMetadata_StreamInfo& info) override {
    channels_ = info.channels;
    bits_per_sample_ = info.bits_per_sample;
    // The analysis path has only a left and a right buffer, so more than two channels are refused
    // here, before any block arrives.
    return (channels_ == 1 || channels_ == 2) &&
           SelectGainFilterSet(static_cast<int>(info.sample_rate));
  }

  bool Frame(const FLAC__int32* const buffer[], unsigned blocksize) override {
    if (queue_ == nullptr) {
      return AnalyzeFrame(analysis_, buffer, blocksize, static_cast<int>(channels_),
                          static_cast<int>(bits_per_sample_));
    }
    // The samples have to be copied, as the decoder's buffers are valid only during the callback.
    // A slot is filled completely before Publish hands it to the other thread. Without a slot the
    // false return makes WriteCallback abort the decode.
    QueuedFrame* slot = queue_->Acquire();
    if (slot == nullptr) return false;
    for (unsigned c = 0; c < channels_; ++c)
      slot->samples[c].assign(buffer[c], buffer[c] + blocksize);
    slot->blocksize = blocksize;
    slot->channels = channels_;
    slot->bits_per_sample = bits_per_sample_;
    queue_->Publish();
    return true;
  }

 private:
  GainAnalysisState* analysis_;
  FrameQueue* queue_;
  unsigned channels_ = 0;
  unsigned bits_per_sample_ = 0;
};

// The analysing side of a pipelined decode: takes the frames in order.
void AnalyzeQueuedFrames(FrameQueue* queue, GainAnalysisState* analysis) {
  // Ends when the queue gives no further frame. The slot is released only after its analysis,
  // because buffer points straight into its samples and the decoding thread could otherwise
  // overwrite them.
  while (const QueuedFrame* frame = queue->Next()) {
    const FLAC__int32* const buffer[2] = {frame->samples[0].data(), frame->samples[1].data()};
    if (!AnalyzeFrame(analysis, buffer, frame->blocksize, static_cast<int>(frame->channels),
                      static_cast<int>(frame->bits_per_sample))) {
      // The failure is recorded in the queue, since this thread has no return value; AnalyzeTrack
      // reads it after the join.
      queue->Fail();
      return;
    }
    queue->Release();
  }
}

// The decoder's reads: positioned reads through the descriptor the file is
// held on, each as large as the decoder asks for, which leave the
// descriptor's own offset alone.
struct StreamInput {
  FileSystem* fs = nullptr;
  int fd = -1;
  off_t offset = 0;  // of the next byte the decoder gets
  // Set by a read that returns nothing and cleared by a seek, so it does not become true merely
  // because offset reaches the file's size.
  bool end = false;
  bool failed = false;
};

FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                           size_t* bytes, void* client_data) {
  auto* in = static_cast<DecodeContext*>(client_data)->input;
  // A request for no bytes would make ReadAt return 0, which would be taken for the end of the
  // stream.
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  for (;;) {
    const ssize_t got = in->fs->ReadAt(in->fd, buffer, *bytes, in->offset);
    // A short read is a success: the decoder is told the real count and asks again for the rest,
    // from the advanced offset.
    if (got > 0) {
      in->offset += got;
      *bytes = static_cast<size_t>(got);
      return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    if (got == 0) {
      in->end = true;
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // An interrupted read is repeated at the same offset. Any other error sets failed, so that it
    // is not confused with a normal end.
    if (errno != EINTR) {
      in->failed = true;
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
  }
}

FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                           void* client_data) {
  auto* in = static_cast<DecodeContext*>(client_data)->input;
  // Moves only the stored position, which the next ReadAt uses. Clearing end matters because
  // EofCallback would otherwise still report the end after a jump back.
  in->offset = static_cast<off_t>(offset);
  in->end = false;
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                           void* client_data) {
  *offset = static_cast<FLAC__uint64>(static_cast<DecodeContext*>(client_data)->input->offset);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                               void* client_data) {
  auto* in = static_cast<DecodeContext*>(client_data)->input;
  struct stat st;
  if (in->fs->Stat(in->fd, &st) != 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  *length = static_cast<FLAC__uint64>(st.st_size);
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* client_data) {
  return static_cast<DecodeContext*>(client_data)->input->end;
}

FLAC__StreamDecoderInitStatus InitDecoder(FLAC__StreamDecoder* d, bool ogg, DecodeContext* ctx) {
  return ogg ? FLAC__stream_decoder_init_ogg_stream(d, ReadCallback, SeekCallback, TellCallback,
                                                    LengthCallback, EofCallback, WriteCallback,
                                                    MetadataCallback, ErrorCallback, ctx)
             : FLAC__stream_decoder_init_stream(d, ReadCallback, SeekCallback, TellCallback,
                                                LengthCallback, EofCallback, WriteCallback,
                                                MetadataCallback, ErrorCallback, ctx);
}

// What DecodeTrack does once the file is readable.
const char* DecodeOpenTrack(const TrackFile& file, DecodeSink* sink) {
  DecoderPtr decoder(FLAC__stream_decoder_new());
  if (!decoder) return "memory allocation error";
  FLAC__StreamDecoder* d = decoder.get();
  FLAC__stream_decoder_set_md5_checking(d, false);
  // The order counts: ignoring all blocks after asking for STREAMINFO would drop that request too.
  // Both settings must be made before the decoder is initialised.
  FLAC__stream_decoder_set_metadata_ignore_all(d);
  FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_STREAMINFO);
  StreamInput input;
  input.fs = &file.fs();
  input.fd = file.fd();
  DecodeContext ctx;
  ctx.sink = sink;
  ctx.input = &input;
  if (InitDecoder(d, file.ogg(), &ctx) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return "initializing decoder";
  }
  // A true result is not enough, because errors passed to ErrorCallback need not stop the decoder;
  // hence the check of the flags as well.
  const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(d);
  // A stream without STREAMINFO delivers no frame and never met the sink.
  if (!decoded || ctx.error || input.failed || ctx.channels == 0) return "decoding file";
  return nullptr;
}

}  // namespace

const char* DecodeTrack(TrackFile& file, DecodeSink* sink, int* open_error) {
  *open_error = 0;
  // EndDecode is paired only with a successful BeginDecode, so this failure returns without it.
  // Once opened, the file reaches EndDecode whether or not decoding worked, after the decoder
  // itself has been destroyed.
  if (const char* failure = file.BeginDecode(open_error)) return failure;
  const char* failure = DecodeOpenTrack(file, sink);
  file.EndDecode();
  return failure;
}

const char* AnalyzeTrack(TrackFile& file, GainAnalysisState* analysis, bool pipelined, float* gain,
                         float* peak, int* open_error) {
  // Declared before the thread and reset only if none was started, so the queue outlives the
  // worker that holds a plain pointer to it.
  std::unique_ptr<FrameQueue> queue;
  std::thread analyser;
  if (pipelined) {
    try {
      queue = std::make_unique<FrameQueue>();
      analyser = StartWorkerThread(AnalyzeQueuedFrames, queue.get(), analysis);
    } catch (const std::exception&) {
      queue.reset();  // no second thread: this one analyses as it decodes
    }
  }
  // The thread decides the mode: with no running worker the sink gets a null queue and analyses
  // each block within the decoder's callback.
  GainSink sink(analysis, analyser.joinable() ? queue.get() : nullptr);
  const char* failure = DecodeTrack(file, &sink, open_error);
  // Runs after a failed decode as well, since destroying a joinable thread ends the program.
  // Finish comes before join, to let the worker know that no more frames follow.
  if (analyser.joinable()) {
    queue->Finish();
    analyser.join();
    // Checked after the join because the worker may fail on the last frames, when the decoder has
    // already finished without noticing. An earlier decode failure keeps its own message.
    if (queue->failed() && failure == nullptr) failure = "decoding file";
  }
  if (failure != nullptr) return failure;
  // The worker has ended by now, so nothing else touches the analysis state. On the failure path
  // above, gain and peak are left as the caller had them.
  FinishTrack(analysis, gain, peak);
  return nullptr;
}
