#include "check/audio_check.h"

#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "chain/block_layout.h"
#include "common/flac_ptr.h"

namespace {

Place StreamInfoPlace() {
  return BlockPlace(0, FLAC__MetadataTypeString[FLAC__METADATA_TYPE_STREAMINFO]);
}

struct PendingFrame {
  FLAC__FrameHeader header = {};
  uint64_t first = 0;  // its first sample
  uint64_t end = 0;    // the read position when it was delivered
  bool have_end = false;
};

// What the decoder's callbacks share.
struct AudioState {
  const StreamFacts* facts = nullptr;
  CheckReport* report = nullptr;
  FLAC__StreamDecoder* decoder = nullptr;
  bool ogg = false;

  uint64_t next_sample = 0;  // where the next frame should start
  uint64_t decoded = 0;      // samples (per channel) in the frames decoded
  uint64_t frames = 0;
  // Native FLAC: where the next frame starts, while no bytes were lost since
  // the last whole frame.
  uint64_t frame_start = 0;
  bool start_known = false;
  uint64_t audio_start = 0;             // the first frame's offset, for the seek points
  uint64_t last_end = 0;                // where the last whole frame ends
  bool clean = true;                    // no frame failed, went missing or repeated
  bool error_since_frame = false;       // the decoder reported an error since the last frame read
  std::optional<PendingFrame> pending;  // the last frame delivered, not yet checked
  // Where sync was lost and not found again by a frame yet: bytes after the
  // last frame are reported by what they are, not as lost sync.
  bool lost_sync = false;
  Place lost_sync_at;
  // A frame shorter than the minimum block size, which only the last may be.
  bool short_frame = false;
  uint64_t short_frame_sample = 0;
  unsigned short_frame_size = 0;
  bool format_reported = false;
  bool blocksize_reported = false;
  bool framesize_reported = false;
  size_t next_point = 0;  // the first seek point not yet reached

  Place Here() const {
    Place place = SamplePlace(next_sample);
    if (start_known) place.byte = frame_start;
    return place;
  }
  void Error(const Place& place, std::string text) const {
    report->Add(Severity::kError, place, std::move(text));
  }
};

const char* ErrorText(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      return "lost sync: bytes that are no frame";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      return "a frame header that cannot be read";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      return "a frame whose CRC does not match its contents";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
      return "a frame that cannot be decoded";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
      return "metadata that the decoder cannot read";
  }
  return "a decoding error";
}

// The first sample of the frame: libFLAC gives it, or for a stream of fixed
// block size the frame number, which counts blocks of that size.
uint64_t FirstSample(const FLAC__FrameHeader& header, const FLAC__StreamMetadata_StreamInfo& info) {
  if (header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER) {
    return header.number.sample_number;
  }
  const uint64_t blocksize =
      info.min_blocksize == info.max_blocksize ? info.max_blocksize : header.blocksize;
  return uint64_t{header.number.frame_number} * blocksize;
}

// The seek points up to this frame: each must name its first sample, the
// offset of its header from the first frame's and its block size.
void CheckSeekPoints(AudioState* s, uint64_t first, const FLAC__FrameHeader& header,
                     bool start_known, uint64_t start) {
  const StreamFacts& facts = *s->facts;
  const Place place = BlockPlace(facts.seektable_block, "SEEKTABLE");
  while (s->next_point < facts.seek_points.size()) {
    const CheckedSeekPoint& p = facts.seek_points[s->next_point];
    if (p.point.sample_number > first) return;
    ++s->next_point;
    if (p.point.sample_number < first) {
      s->Error(place,
               FindingText("seek point %u (sample %" PRIu64 ") is not the first sample of a frame",
                           p.index, p.point.sample_number));
      continue;
    }
    if (start_known && p.point.stream_offset != start - s->audio_start) {
      s->Error(place, FindingText("seek point %u (sample %" PRIu64 ") gives the offset %" PRIu64
                                  ", but its frame is at offset %" PRIu64,
                                  p.index, p.point.sample_number, p.point.stream_offset,
                                  start - s->audio_start));
    } else if (p.point.frame_samples != header.blocksize) {
      s->Error(place, FindingText("seek point %u (sample %" PRIu64 ") gives %u samples, but its "
                                  "frame holds %u",
                                  p.index, p.point.sample_number, p.point.frame_samples,
                                  header.blocksize));
    }
  }
}

void CheckFrameBounds(AudioState* s, const FLAC__FrameHeader& header, uint64_t first,
                      bool start_known, uint64_t start, uint64_t end) {
  const FLAC__StreamMetadata_StreamInfo& info = s->facts->info;
  const Place here = [&] {
    Place place = SamplePlace(first);
    if (start_known) place.byte = start;
    return place;
  }();
  if (!s->format_reported &&
      (header.channels != info.channels || header.bits_per_sample != info.bits_per_sample ||
       header.sample_rate != info.sample_rate)) {
    s->format_reported = true;
    s->Error(here,
             FindingText("the frame is %u Hz, %u channels, %u bits; STREAMINFO says %u Hz, %u "
                         "channels, %u bits",
                         header.sample_rate, header.channels, header.bits_per_sample,
                         info.sample_rate, info.channels, info.bits_per_sample));
  }
  if (s->short_frame && !s->blocksize_reported) {
    // A frame followed it, so it was not the last.
    s->blocksize_reported = true;
    Place place = SamplePlace(s->short_frame_sample);
    s->Error(place, FindingText("the frame holds %u samples, fewer than STREAMINFO's minimum block "
                                "size %u, and is not the last",
                                s->short_frame_size, info.min_blocksize));
  }
  if (!s->blocksize_reported && header.blocksize > info.max_blocksize) {
    s->blocksize_reported = true;
    s->Error(here, FindingText("the frame holds %u samples, more than STREAMINFO's maximum block "
                               "size %u",
                               header.blocksize, info.max_blocksize));
  }
  s->short_frame = header.blocksize < info.min_blocksize;
  s->short_frame_sample = first;
  s->short_frame_size = header.blocksize;
  if (!start_known || s->framesize_reported) return;
  const uint64_t size = end - start;
  if ((info.min_framesize != 0 && size < info.min_framesize) ||
      (info.max_framesize != 0 && size > info.max_framesize)) {
    s->framesize_reported = true;
    s->Error(here,
             FindingText("the frame takes %" PRIu64 " bytes, outside STREAMINFO's frame sizes "
                         "%u to %u",
                         size, info.min_framesize, info.max_framesize));
  }
}

// Checks a frame once the next one (or the end) shows it was read from the
// file: libFLAC fills a frame it lost (removed, or skipped after an error)
// with silence, delivered just before the frame it found next and at the
// same read position.
void CheckFrame(AudioState* s, const PendingFrame& frame) {
  if (frame.first != s->next_sample) {
    s->clean = false;
    s->Error(s->Here(),
             frame.first > s->next_sample
                 ? FindingText("the next frame starts at sample %" PRIu64 ": %" PRIu64
                               " samples are missing",
                               frame.first, frame.first - s->next_sample)
                 : FindingText("the next frame starts at sample %" PRIu64 ", again", frame.first));
  }
  CheckFrameBounds(s, frame.header, frame.first, s->start_known, s->frame_start, frame.end);
  CheckSeekPoints(s, frame.first, frame.header, s->start_known, s->frame_start);
  s->next_sample = frame.first + frame.header.blocksize;
  s->start_known = frame.have_end;
  s->frame_start = frame.end;
  if (frame.have_end) s->last_end = frame.end;
}

// A frame libFLAC made up: its samples are lost. Said only when no error
// already told why.
void NoteFilledFrame(AudioState* s, const PendingFrame& frame) {
  s->clean = false;
  if (!s->error_since_frame) {
    s->Error(s->Here(), FindingText("a frame is missing: the %u samples from sample %" PRIu64
                                    " are not in the file",
                                    frame.header.blocksize, frame.first));
  }
  s->next_sample = frame.first + frame.header.blocksize;
}

void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                   void* client_data) {
  auto* s = static_cast<AudioState*>(client_data);
  s->clean = false;
  // The frame delivered last was read whole: the error is in what follows it.
  if (s->pending) {
    CheckFrame(s, *s->pending);
    s->pending.reset();
  }
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) {
    // Reported when a frame follows, unless another error already covers
    // the bytes skipped; libFLAC may report one loss several times.
    if (!s->lost_sync && !s->error_since_frame) {
      s->lost_sync_at = s->Here();
      s->lost_sync = true;
    }
  } else {
    s->Error(s->Here(), ErrorText(status));
  }
  s->error_since_frame = true;
  s->start_known = false;
}

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const[], void* client_data) {
  auto* s = static_cast<AudioState*>(client_data);
  PendingFrame current;
  current.header = frame->header;
  current.first = FirstSample(frame->header, s->facts->info);
  current.have_end = !s->ogg && FLAC__stream_decoder_get_decode_position(s->decoder, &current.end);
  if (s->pending) {
    const PendingFrame& before = *s->pending;
    if (before.have_end && current.have_end && before.end == current.end) {
      NoteFilledFrame(s, before);
    } else {
      CheckFrame(s, before);
      s->error_since_frame = false;
    }
  }
  if (s->lost_sync) {
    s->lost_sync = false;
    s->Error(s->lost_sync_at, FindingText("lost sync: bytes that are no frame, up to the frame at "
                                          "sample %" PRIu64,
                                          current.first));
  }
  s->decoded += current.header.blocksize;
  ++s->frames;
  s->pending = current;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool AllZero(const FLAC__byte* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A FILE of its own on the file open on fd, from its start; libFLAC closes
// it when the decoder finishes.
FILE* OpenStream(int fd) {
  const int copy = dup(fd);
  if (copy < 0) return nullptr;
  FILE* in = fdopen(copy, "rb");
  if (in == nullptr) {
    close(copy);
    return nullptr;
  }
  if (fseeko(in, 0, SEEK_SET) != 0) {
    fclose(in);
    return nullptr;
  }
  return in;
}

bool ReadAt(int fd, uint64_t offset, void* data, size_t size) {
  return pread(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

}  // namespace

void CheckAudio(int fd, bool ogg, const StreamFacts& facts, CheckReport* report,
                AudioExtent* extent) {
  *extent = {};
  DecoderPtr decoder(FLAC__stream_decoder_new());
  if (!decoder) {
    report->Add(Severity::kError, {}, "the audio cannot be checked: out of memory");
    return;
  }
  FLAC__StreamDecoder* d = decoder.get();
  FLAC__stream_decoder_set_md5_checking(d, true);
  FLAC__stream_decoder_set_metadata_ignore_all(d);
  AudioState s;
  s.facts = &facts;
  s.report = report;
  s.decoder = d;
  s.ogg = ogg;
  FILE* in = OpenStream(fd);
  if (in == nullptr) {
    report->Add(Severity::kError, {}, FindingText("the audio cannot be read: %s", strerror(errno)));
    return;
  }
  const FLAC__StreamDecoderInitStatus init =
      ogg ? FLAC__stream_decoder_init_ogg_FILE(d, in, WriteCallback, nullptr, ErrorCallback, &s)
          : FLAC__stream_decoder_init_FILE(d, in, WriteCallback, nullptr, ErrorCallback, &s);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    fclose(in);
    report->Add(
        Severity::kError, {},
        FindingText("the audio cannot be decoded: %s", FLAC__StreamDecoderInitStatusString[init]));
    return;
  }
  bool ran = FLAC__stream_decoder_process_until_end_of_metadata(d);
  if (ran && !ogg && FLAC__stream_decoder_get_decode_position(d, &s.audio_start)) {
    s.frame_start = s.audio_start;
    s.last_end = s.audio_start;
    s.start_known = true;
  }
  ran = ran && FLAC__stream_decoder_process_until_end_of_stream(d);
  if (s.pending) CheckFrame(&s, *s.pending);
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
  if (!ran || state != FLAC__STREAM_DECODER_END_OF_STREAM) {
    s.clean = false;
    s.Error(s.Here(), FindingText("decoding stopped: %s", FLAC__StreamDecoderStateString[state]));
  }
  // libFLAC compares the MD5 as it finishes.
  const bool md5_matches = FLAC__stream_decoder_finish(d);
  extent->end = s.last_end;

  const FLAC__StreamMetadata_StreamInfo& info = facts.info;
  const Place streaminfo = StreamInfoPlace();
  const Place table = BlockPlace(facts.seektable_block, "SEEKTABLE");
  for (; s.next_point < facts.seek_points.size(); ++s.next_point) {
    const CheckedSeekPoint& p = facts.seek_points[s.next_point];
    // Points past the stream's end were reported with the table.
    if (info.total_samples == 0 || p.point.sample_number < s.next_sample) {
      s.Error(table,
              FindingText("seek point %u (sample %" PRIu64 ") is not the first sample of a frame",
                          p.index, p.point.sample_number));
    }
  }
  if (info.total_samples == 0) {
    report->Add(Severity::kWarning, streaminfo,
                FindingText("the total number of samples is not given; the frames hold %" PRIu64,
                            s.decoded));
  } else if (s.decoded != info.total_samples) {
    s.Error(streaminfo, FindingText("STREAMINFO says %" PRIu64 " samples, the frames hold %" PRIu64,
                                    info.total_samples, s.decoded));
  }
  extent->complete = info.total_samples == 0 || s.decoded >= info.total_samples;
  if (AllZero(info.md5sum, sizeof info.md5sum)) {
    report->Add(Severity::kWarning, streaminfo,
                "no MD5 signature is stored, so the decoded audio cannot be compared with it");
  } else if (s.clean && !md5_matches) {
    s.Error(streaminfo, "the MD5 signature of the decoded audio is not the one stored");
  }
}

void CheckTrailingBytes(int fd, const AudioExtent& extent, uint64_t size, CheckReport* report) {
  if (extent.end == 0 || extent.end >= size) return;
  uint64_t end = size;
  unsigned char b[32];
  // ID3v1: "TAG" and 125 bytes of fields, the last 128 bytes of the file.
  if (end - extent.end >= 128 && ReadAt(fd, end - 128, b, 3) && memcmp(b, "TAG", 3) == 0) {
    end -= 128;
    report->Add(Severity::kWarning, BytePlace(end), "an ID3v1 tag after the last frame");
  }
  // APE: a 32-byte footer "APETAGEX", version, the size of the items and
  // the footer, the item count, flags (bit 31: a header of 32 bytes too).
  if (end - extent.end >= 32 && ReadAt(fd, end - 32, b, 32) && memcmp(b, "APETAGEX", 8) == 0) {
    const uint64_t tag = LittleEndian32(b + 12) + ((LittleEndian32(b + 20) >> 31) != 0 ? 32 : 0);
    if (tag <= end - extent.end && tag >= 32) {
      end -= tag;
      report->Add(Severity::kWarning, BytePlace(end), "an APE tag after the last frame");
    }
  }
  if (end <= extent.end) return;
  const uint64_t junk = end - extent.end;
  if (extent.complete) {
    report->Add(Severity::kWarning, BytePlace(extent.end),
                FindingText("%" PRIu64 " byte%s after the last frame that are no tag", junk,
                            junk == 1 ? "" : "s"));
  } else {
    report->Add(Severity::kError, BytePlace(extent.end),
                FindingText("the file ends %" PRIu64 " byte%s into a frame: it is cut short", junk,
                            junk == 1 ? "" : "s"));
  }
}
