#include "check/audio_check.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chain/block_layout.h"
#include "common/flac_ptr.h"

namespace {

constexpr uint64_t kNoTags = UINT64_MAX;

Place StreamInfoPlace() {
  return BlockPlace(0, FLAC__MetadataTypeString[FLAC__METADATA_TYPE_STREAMINFO]);
}

struct PendingFrame {
  FLAC__FrameHeader header = {};
  uint64_t first = 0;  // its first sample
  uint64_t end = 0;    // the read position when it was delivered
  bool have_end = false;
  bool zeroed = false;  // its CRC did not match: libFLAC delivered silence for it
};

// Faults one after another, with no good frame between them: from the end
// of the last good frame to the next good one. Reported as one finding when
// it ends, so that a stretch of damage is named once.
struct DamageRun {
  bool open = false;
  Place place;             // where the damage starts
  uint64_t first = 0;      // the first sample it takes
  std::string text;        // the first fault, in words
  bool lost_sync = false;  // the first fault is lost sync
  bool frames = false;     // libFLAC delivered silence for part of it
};

// What the decoder's callbacks share.
struct AudioState {
  const StreamFacts* facts = nullptr;
  CheckReport* report = nullptr;
  FLAC__StreamDecoder* decoder = nullptr;
  bool ogg = false;
  // Ogg: the pages of the stream from the first that a frame starts on.
  std::vector<OggPage>::const_iterator audio_pages, pages_end;
  bool quiet = false;             // the Ogg pages are damaged: their findings say it all
  uint64_t tags_start = kNoTags;  // where tags after the stream begin (native FLAC)

  uint64_t next_sample = 0;  // where the next frame should start
  uint64_t decoded = 0;      // samples (per channel) in the frames decoded
  // The block size of the stream's frames, from the first good one: a
  // stream of fixed block size numbers its frames, and libFLAC counts them
  // in STREAMINFO's block size, which may be wrong.
  unsigned nominal = 0;
  // The samples libFLAC counts per frame number, from the second frame:
  // STREAMINFO's block size when it gives one, 1 when it gives a range.
  uint64_t unit = 0;
  unsigned good_frames = 0;
  bool first_at_zero = false;  // the first good frame is the stream's first
  bool md5_unreliable = false;
  uint64_t lost_in_runs = 0;  // samples lost in runs libFLAC filled nothing for  // libFLAC filled
                              // gaps that STREAMINFO made up
  // Native FLAC: where the next frame starts, while no bytes were lost since
  // the last whole frame.
  uint64_t frame_start = 0;
  bool start_known = false;
  uint64_t audio_start = 0;  // the first frame's offset, for the seek points
  uint64_t last_end = 0;     // where the last good frame ends
  bool clean = true;         // no frame failed, went missing or repeated
  bool crc_failed = false;   // the frame being read has a CRC that does not match
  // Ogg: frames that did not decode since the last one delivered. libFLAC
  // delivers the silence it fills them with once it finds the next good
  // frame, all at once, and no read position tells those frames apart.
  unsigned ogg_unfilled = 0;
  std::optional<PendingFrame> pending;  // the last frame delivered, not yet checked
  DamageRun run;
  // A frame shorter than the minimum block size, which only the last may be.
  bool short_frame = false;
  uint64_t short_frame_sample = 0;
  unsigned short_frame_size = 0;
  bool format_reported = false;
  bool blocksize_reported = false;
  bool framesize_reported = false;
  size_t next_point = 0;  // the first seek point not yet reached

  // The place of the frame that starts at sample first (and, when known, at
  // byte start): in Ogg, the page that holds its first byte and where that
  // page starts. The frame before it ends on the first page whose frames
  // reach sample first; the frame starts there, unless that page's last
  // packet ends with it.
  Place FramePlace(uint64_t first, bool known, uint64_t start) const {
    Place place = SamplePlace(first);
    if (known) place.byte = start;
    if (!ogg) return place;
    auto page = std::partition_point(audio_pages, pages_end,
                                     [first](const OggPage& p) { return p.samples < first; });
    if (page != pages_end && page->samples == first && !page->continued) ++page;
    if (page != pages_end) {
      place.page = page->number;
      place.byte = page->offset;
    }
    return place;
  }
  Place Here() const { return FramePlace(next_sample, start_known, frame_start); }
  void Error(const Place& place, std::string text) const {
    if (!quiet) report->Add(Severity::kError, place, std::move(text));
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

// Why the decoder stopped before the end of the stream, in words.
const char* StopText(FLAC__StreamDecoderState state) {
  switch (state) {
    case FLAC__STREAM_DECODER_OGG_ERROR:
      return "decoding stopped: the Ogg stream cannot be followed";
    case FLAC__STREAM_DECODER_SEEK_ERROR:
      return "decoding stopped: the file cannot be read from there";
    case FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR:
      return "decoding stopped: out of memory";
    case FLAC__STREAM_DECODER_END_OF_STREAM:
      return "decoding stopped: the file ends before its audio";
    default:
      return "decoding stopped: the audio cannot be read further";
  }
}

// The first sample of the frame, from the number libFLAC gives (reported):
// it counts the frames of a stream of fixed block size in STREAMINFO's block
// size, or in single samples when STREAMINFO gives a range; when that is not
// the size the frames have, they are counted again in their own.
uint64_t FirstSample(const AudioState& s, uint64_t reported) {
  if (s.unit != 0 && s.nominal != 0 && s.unit != s.nominal && reported % s.unit == 0) {
    return reported / s.unit * s.nominal;
  }
  return reported;
}

// libFLAC fills the gaps it sees between frames numbered in a wrong
// STREAMINFO block size: those frames of silence are not the file's.
bool FillsAreMadeUp(const AudioState& s) {
  const FLAC__StreamMetadata_StreamInfo& info = s.facts->info;
  return info.min_blocksize == info.max_blocksize && s.nominal != 0 &&
         s.nominal != info.min_blocksize;
}

void Fault(AudioState* s, std::string text, bool lost_sync = false) {
  if (s->run.open) return;
  s->run = DamageRun{};
  s->run.open = true;
  s->run.place = s->Here();
  s->run.first = s->next_sample;
  s->run.text = std::move(text);
  s->run.lost_sync = lost_sync;
}

// Reports the run, which ends before sample end: as its one fault when it
// takes a frame's samples at most, else as the stretch of samples it takes.
void CloseRun(AudioState* s, uint64_t end, bool at_end = false) {
  DamageRun& run = s->run;
  run.open = false;
  s->clean = false;
  const uint64_t samples = end > run.first ? end - run.first : 0;
  // Samples libFLAC did not make up for are missing from the count too,
  // which this finding explains; a run to the end of the stream ends at
  // STREAMINFO's total, and the count says how much was read.
  if (!run.frames && !at_end) s->lost_in_runs += samples;
  if (run.lost_sync && samples == 0) {
    s->Error(run.place, FindingText("lost sync: bytes that are no frame, up to the frame at "
                                    "sample %" PRIu64,
                                    end));
  } else if (samples <= std::max(s->nominal, s->facts->info.max_blocksize)) {
    s->Error(run.place, run.text);
  } else {
    s->Error(run.place, FindingText("the frames from sample %" PRIu64 " to sample %" PRIu64
                                    " cannot be decoded: the first is %s",
                                    run.first, end - 1, run.text.c_str()));
  }
}

// The seek points up to this frame: each must name its first sample, the
// offset of its header from the first frame's and its block size. A point
// inside damage that a run names is passed over.
void CheckSeekPoints(AudioState* s, uint64_t first, const FLAC__FrameHeader& header,
                     bool start_known, uint64_t start, bool after_damage) {
  const StreamFacts& facts = *s->facts;
  const Place place = BlockPlace(facts.seektable_block, "SEEKTABLE");
  while (s->next_point < facts.seek_points.size()) {
    const CheckedSeekPoint& p = facts.seek_points[s->next_point];
    if (p.point.sample_number > first) return;
    ++s->next_point;
    if (p.point.sample_number < first) {
      if (!after_damage) {
        s->Error(place, FindingText("seek point %u (sample %" PRIu64
                                    ") is not the first sample of a frame",
                                    p.index, p.point.sample_number));
      }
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

// The frame against STREAMINFO's format, block sizes and frame sizes: a
// value the frames do not keep to is STREAMINFO's fault, named once.
void CheckFrameBounds(AudioState* s, const FLAC__FrameHeader& header, uint64_t first,
                      bool start_known, uint64_t start, uint64_t end) {
  const FLAC__StreamMetadata_StreamInfo& info = s->facts->info;
  if (!s->format_reported &&
      (header.channels != info.channels || header.bits_per_sample != info.bits_per_sample ||
       header.sample_rate != info.sample_rate)) {
    s->format_reported = true;
    s->Error(s->FramePlace(first, start_known, start),
             FindingText("the frame is %u Hz, %u channels, %u bits; STREAMINFO says %u Hz, %u "
                         "channels, %u bits",
                         header.sample_rate, header.channels, header.bits_per_sample,
                         info.sample_rate, info.channels, info.bits_per_sample));
  }
  if (s->short_frame && !s->blocksize_reported) {
    // A frame followed it, so it was not the last.
    s->blocksize_reported = true;
    s->Error(StreamInfoPlace(),
             FindingText("the minimum block size is %u, but the frame at sample %" PRIu64
                         " holds %u samples and is not the last",
                         info.min_blocksize, s->short_frame_sample, s->short_frame_size));
  }
  if (!s->blocksize_reported && header.blocksize > info.max_blocksize) {
    s->blocksize_reported = true;
    s->Error(StreamInfoPlace(),
             FindingText("the maximum block size is %u, but the frame at sample %" PRIu64
                         " holds %u samples",
                         info.max_blocksize, first, header.blocksize));
  }
  s->short_frame = header.blocksize < info.min_blocksize;
  s->short_frame_sample = first;
  s->short_frame_size = header.blocksize;
  if (!start_known || s->framesize_reported) return;
  const uint64_t size = end - start;
  if ((info.min_framesize != 0 && size < info.min_framesize) ||
      (info.max_framesize != 0 && size > info.max_framesize)) {
    s->framesize_reported = true;
    s->Error(StreamInfoPlace(), FindingText("the frame at sample %" PRIu64 " takes %" PRIu64
                                            " bytes, outside the frame sizes %u to %u",
                                            first, size, info.min_framesize, info.max_framesize));
  }
}

// Checks a frame once the next one (or the end) shows it was read from the
// file: libFLAC fills a frame it lost (removed, or skipped after an error)
// with silence, delivered just before the frame it found next and at the
// same read position.
void CheckFrame(AudioState* s, const PendingFrame& delivered) {
  const bool after_damage = s->run.open;
  PendingFrame frame = delivered;
  if (!frame.zeroed) {
    if (s->nominal == 0) s->nominal = frame.header.blocksize;
    // Frames 0 and 1, one after the other, tell the unit.
    if (s->good_frames == 1 && s->unit == 0 && s->first_at_zero && !after_damage &&
        frame.first != 0) {
      s->unit = frame.first;
      if (s->unit != s->nominal) {
        // The frames are numbered: the stream's block size is fixed, and
        // STREAMINFO gives another (or a range).
        s->blocksize_reported = true;
        const FLAC__StreamMetadata_StreamInfo& info = s->facts->info;
        s->Error(StreamInfoPlace(),
                 info.min_blocksize == info.max_blocksize
                     ? FindingText("the block size is given as %u, but the frames are of the "
                                   "fixed size %u",
                                   info.min_blocksize, s->nominal)
                     : FindingText("the block size is given as %u to %u, but the frames are of "
                                   "the fixed size %u",
                                   info.min_blocksize, info.max_blocksize, s->nominal));
      }
    }
    if (s->good_frames == 0) s->first_at_zero = frame.first == 0;
    ++s->good_frames;
  }
  frame.first = FirstSample(*s, frame.first);
  if (frame.zeroed) {
    s->clean = false;
    s->run.frames = true;
  } else if (s->run.open) {
    CloseRun(s, frame.first);
  } else if (frame.first != s->next_sample) {
    s->clean = false;
    s->Error(s->Here(),
             frame.first > s->next_sample
                 ? FindingText("the next frame starts at sample %" PRIu64 ": %" PRIu64
                               " samples are missing",
                               frame.first, frame.first - s->next_sample)
                 : FindingText("the next frame starts at sample %" PRIu64 ", again", frame.first));
  }
  if (!frame.zeroed) {
    CheckFrameBounds(s, frame.header, frame.first, s->start_known, s->frame_start, frame.end);
  }
  CheckSeekPoints(s, frame.first, frame.header, s->start_known, s->frame_start, after_damage);
  s->next_sample = frame.first + frame.header.blocksize;
  s->start_known = frame.have_end;
  s->frame_start = frame.end;
  if (frame.have_end && !frame.zeroed) s->last_end = frame.end;
}

// A frame libFLAC made up: its samples are lost.
void NoteFilledFrame(AudioState* s, const PendingFrame& frame) {
  if (FillsAreMadeUp(*s)) {
    s->decoded -= frame.header.blocksize;
    s->md5_unreliable = true;
    return;
  }
  s->clean = false;
  if (!s->run.open) {
    Fault(s, FindingText("a frame is missing: the %u samples from sample %" PRIu64
                         " are not in the file",
                         frame.header.blocksize, frame.first));
  }
  s->run.frames = true;
  s->next_sample = frame.first + frame.header.blocksize;
}

void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                   void* client_data) {
  auto* s = static_cast<AudioState*>(client_data);
  uint64_t position = 0;
  if (!s->ogg && FLAC__stream_decoder_get_decode_position(s->decoder, &position) &&
      position >= s->tags_start) {
    return;  // inside a tag after the stream, which is named as what it is
  }
  // The frame delivered last was read whole: the error is in what follows it.
  if (s->pending) {
    CheckFrame(s, *s->pending);
    s->pending.reset();
  }
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) s->crc_failed = true;
  if (s->ogg && status != FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) ++s->ogg_unfilled;
  Fault(s, ErrorText(status), status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
  s->start_known = false;
}

bool Silent(const FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
  for (unsigned c = 0; c < frame->header.channels; ++c) {
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
      if (buffer[c][i] != 0) return false;
    }
  }
  return true;
}

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client_data) {
  auto* s = static_cast<AudioState*>(client_data);
  PendingFrame current;
  current.header = frame->header;
  current.zeroed = s->crc_failed;
  if (s->ogg) {
    // A frame after damage is one libFLAC filled when it is silence, as many
    // as did not decode; the first with sound is read from the file (the
    // damaged first frame of a stream is not filled at all).
    current.zeroed = s->ogg_unfilled > 0 && Silent(frame, buffer);
    s->ogg_unfilled = current.zeroed ? s->ogg_unfilled - 1 : 0;
  }
  s->crc_failed = false;
  current.have_end = !s->ogg && FLAC__stream_decoder_get_decode_position(s->decoder, &current.end);
  if (s->pending) {
    const PendingFrame before = *s->pending;
    if (before.have_end && current.have_end && before.end == current.end) {
      NoteFilledFrame(s, before);
    } else {
      CheckFrame(s, before);
    }
  }
  current.first = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                      ? frame->header.number.sample_number
                      : uint64_t{frame->header.number.frame_number} * frame->header.blocksize;
  s->decoded += current.header.blocksize;
  s->pending = current;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// A FILE of its own on the file open on fd, at start; libFLAC closes it when
// the decoder finishes.
FILE* OpenStream(int fd, uint64_t start) {
  const int copy = dup(fd);
  if (copy < 0) return nullptr;
  FILE* in = fdopen(copy, "rb");
  if (in == nullptr) {
    close(copy);
    return nullptr;
  }
  if (fseeko(in, static_cast<off_t>(start), SEEK_SET) != 0) {
    fclose(in);
    return nullptr;
  }
  return in;
}

bool ReadAt(int fd, uint64_t offset, void* data, size_t size) {
  return pread(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// A tag that follows the audio, found from the end of the file.
struct TrailingTag {
  uint64_t at = 0;
  const char* text = nullptr;
};

// ID3v1 ("TAG" and 125 bytes of fields, the last 128 bytes of the file),
// and an APE tag before it or at the end (a 32-byte footer "APETAGEX",
// version, the size of the items and the footer, the item count, flags; bit
// 31: a header of 32 bytes too), last one first; none before byte floor.
std::vector<TrailingTag> FindTrailingTags(int fd, uint64_t floor, uint64_t size) {
  std::vector<TrailingTag> tags;
  uint64_t end = size;
  unsigned char b[32];
  if (end >= floor + 128 && ReadAt(fd, end - 128, b, 3) && memcmp(b, "TAG", 3) == 0) {
    end -= 128;
    tags.push_back({end, "an ID3v1 tag after the last frame"});
  }
  if (end >= floor + 32 && ReadAt(fd, end - 32, b, 32) && memcmp(b, "APETAGEX", 8) == 0) {
    const uint64_t tag = LittleEndian32(b + 12) + ((LittleEndian32(b + 20) >> 31) != 0 ? 32 : 0);
    if (tag <= end - floor && tag >= 32) {
      end -= tag;
      tags.push_back({end, "an APE tag after the last frame"});
    }
  }
  return tags;
}

uint8_t Crc8(const unsigned char* bytes, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

// Whether the bytes begin with a frame header whose CRC-8 matches: the sync
// code, the fields, the coded frame or sample number, the block size and
// sample rate when they follow, and the CRC.
bool StartsWithFrameHeader(const unsigned char* b, size_t n) {
  if (n < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8) return false;
  size_t length = 4;
  unsigned ones = 0;
  while (ones < 8 && (b[4] & (0x80 >> ones)) != 0) ++ones;
  if (ones == 1 || ones > 7) return false;
  length += ones == 0 ? 1 : ones;
  const unsigned blocksize = b[2] >> 4, rate = b[2] & 0x0F;
  if (blocksize == 6) length += 1;
  if (blocksize == 7) length += 2;
  if (rate == 12) length += 1;
  if (rate == 13 || rate == 14) length += 2;
  return length < n && Crc8(b, length) == b[length];
}

bool AllZero(int fd, uint64_t from, uint64_t to) {
  unsigned char buffer[4096];
  while (from < to) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, to - from));
    if (!ReadAt(fd, from, buffer, n)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (buffer[i] != 0) return false;
    }
    from += n;
  }
  return true;
}

// The most a frame can take: STREAMINFO's bound when it gives one, else a
// frame of the largest block stored verbatim.
uint64_t FrameBound(const FLAC__StreamMetadata_StreamInfo& info) {
  return info.max_framesize != 0
             ? info.max_framesize
             : uint64_t{std::max(info.max_blocksize, 1u)} * info.channels * 4 + 64;
}

// The bytes from the end of the last good frame to the tags after the
// stream (or the end). Returns true when they are damage (an error).
bool CheckTrailingBytes(int fd, const AudioState& s, uint64_t end, CheckReport* report) {
  if (s.last_end >= end) return false;
  const FLAC__StreamMetadata_StreamInfo& info = s.facts->info;
  const uint64_t junk = end - s.last_end;
  const bool complete = info.total_samples != 0 && s.decoded >= info.total_samples;
  if (AllZero(fd, s.last_end, end)) {
    report->Add(
        Severity::kWarning, BytePlace(s.last_end),
        FindingText("%" PRIu64 " zero byte%s after the last frame", junk, junk == 1 ? "" : "s"));
    return false;
  }
  unsigned char head[32] = {};
  const size_t got = static_cast<size_t>(std::min<uint64_t>(junk, sizeof head));
  const bool header = ReadAt(fd, s.last_end, head, got) && StartsWithFrameHeader(head, got);
  if (complete || (info.total_samples == 0 && !header)) {
    report->Add(Severity::kWarning, BytePlace(s.last_end),
                FindingText("%" PRIu64 " byte%s after the last frame that are no tag", junk,
                            junk == 1 ? "" : "s"));
    return false;
  }
  if (junk <= FrameBound(info)) {
    report->Add(Severity::kError, BytePlace(s.last_end),
                FindingText("the file ends %" PRIu64 " byte%s into a frame: it is cut short", junk,
                            junk == 1 ? "" : "s"));
  } else {
    report->Add(
        Severity::kError, BytePlace(s.last_end),
        FindingText("no frame can be decoded in the %" PRIu64 " bytes from sample %" PRIu64 " on",
                    junk, s.next_sample));
  }
  return true;
}

}  // namespace

void CheckAudio(int fd, bool ogg, uint64_t start, const StreamFacts& facts,
                const std::vector<OggPage>& pages, bool pages_damaged, CheckReport* report) {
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
  s.audio_pages =
      std::find_if(pages.begin(), pages.end(), [](const OggPage& p) { return p.audio; });
  s.pages_end = pages.end();
  s.quiet = pages_damaged;
  struct stat st;
  const uint64_t size = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const std::vector<TrailingTag> tags =
      ogg ? std::vector<TrailingTag>() : FindTrailingTags(fd, start + 4, size);
  if (!tags.empty()) s.tags_start = tags.back().at;
  FILE* in = OpenStream(fd, start);
  if (in == nullptr) {
    report->Add(Severity::kError, {}, FindingText("the audio cannot be read: %s", strerror(errno)));
    return;
  }
  const FLAC__StreamDecoderInitStatus init =
      ogg ? FLAC__stream_decoder_init_ogg_FILE(d, in, WriteCallback, nullptr, ErrorCallback, &s)
          : FLAC__stream_decoder_init_FILE(d, in, WriteCallback, nullptr, ErrorCallback, &s);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    fclose(in);
    report->Add(Severity::kError, {}, "the audio cannot be checked: out of memory");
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
  if (!ran || state != FLAC__STREAM_DECODER_END_OF_STREAM) Fault(&s, StopText(state));
  // libFLAC compares the MD5 as it finishes.
  const bool md5_matches = FLAC__stream_decoder_finish(d);
  const FLAC__StreamMetadata_StreamInfo& info = facts.info;

  bool run_reported = false;
  if (s.run.open) {
    unsigned char head[32] = {};
    const uint64_t end = tags.empty() ? size : tags.back().at;
    const size_t got =
        static_cast<size_t>(std::min<uint64_t>(sizeof head, end - std::min(end, s.last_end)));
    const bool frame_there =
        !ogg && ReadAt(fd, s.last_end, head, got) && StartsWithFrameHeader(head, got);
    const bool cut_short = frame_there && end - s.last_end <= FrameBound(info);
    if (!ogg && !s.run.frames && (!frame_there || cut_short) &&
        state == FLAC__STREAM_DECODER_END_OF_STREAM) {
      // Nothing but bytes after the last frame that are no frame, or the
      // start of a frame the file ends in: named below by what they are.
      s.run.open = false;
    } else {
      CloseRun(&s, std::max(s.next_sample, info.total_samples), /*at_end=*/true);
      run_reported = true;
    }
  }
  const Place streaminfo = StreamInfoPlace();
  const Place table = BlockPlace(facts.seektable_block, "SEEKTABLE");
  for (; s.next_point < facts.seek_points.size(); ++s.next_point) {
    const CheckedSeekPoint& p = facts.seek_points[s.next_point];
    // Points past the stream's end were reported with the table.
    if (s.clean && (info.total_samples == 0 || p.point.sample_number < s.next_sample)) {
      s.Error(table,
              FindingText("seek point %u (sample %" PRIu64 ") is not the first sample of a frame",
                          p.index, p.point.sample_number));
    }
  }
  if (pages_damaged) return;
  if (info.total_samples == 0) {
    report->Add(Severity::kWarning, streaminfo,
                FindingText("the total number of samples is not given; the frames hold %" PRIu64,
                            s.decoded));
  } else if (s.decoded != info.total_samples && s.decoded + s.lost_in_runs != info.total_samples) {
    // Kept however many findings came before: it says how much is lost.
    report->Add(Severity::kError, streaminfo,
                FindingText("STREAMINFO says %" PRIu64 " samples, the frames hold %" PRIu64,
                            info.total_samples, s.decoded),
                /*always_kept=*/true);
  }
  bool cut = false;
  // What looked like a tag from the end but lies inside the frames is audio.
  std::vector<TrailingTag> found = tags;
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const TrailingTag& t) { return t.at < s.last_end; }),
              found.end());
  if (!ogg && s.last_end > 0) {
    if (!run_reported)
      cut = CheckTrailingBytes(fd, s, tags.empty() ? size : tags.back().at, report);
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
      report->Add(Severity::kWarning, BytePlace(tag->at), tag->text);
    }
  }
  bool zeros = true;
  for (const FLAC__byte b : info.md5sum) zeros = zeros && b == 0;
  if (zeros) {
    report->Add(Severity::kWarning, streaminfo,
                "no MD5 signature is stored, so the decoded audio cannot be compared with it");
  } else if (s.clean && !cut && !s.md5_unreliable && !md5_matches) {
    s.Error(streaminfo, "the MD5 signature of the decoded audio is not the one stored");
  }
}
