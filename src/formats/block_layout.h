// The layout of a metadata block's contents in a FLAC stream, written down
// once: VisitBlockContents walks the fields of a block as libFLAC holds it, in
// stream order, and hands each one to a visitor. The Ogg FLAC writer's
// serializer and the block-length check both read it, so what one writes is
// what the other counts.
#ifndef TAGSMITH_FORMATS_BLOCK_LAYOUT_H_
#define TAGSMITH_FORMATS_BLOCK_LAYOUT_H_

#include <FLAC/format.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// A visitor has:
//   void Put(uint64_t value, unsigned bits);         // a field of up to 64 bits, MSB first
//   void Zeros(unsigned bits);                       // reserved bits, any number
//   void Bytes(const void* data, size_t length);     // whole bytes as they are
//   void ZeroBytes(size_t length);                   // PADDING's contents
//   void PutLittleEndian32(uint32_t value);          // Vorbis comment lengths
// Every field run but the reserved bits ends on a byte, so Bytes, ZeroBytes and
// PutLittleEndian32 are only called on a byte boundary.
template <typename Visitor>
void VisitBlockContents(const FLAC__StreamMetadata& block, Visitor& v) {
  switch (block.type) {
    case FLAC__METADATA_TYPE_STREAMINFO: {
      const FLAC__StreamMetadata_StreamInfo& si = block.data.stream_info;
      v.Put(si.min_blocksize, FLAC__STREAM_METADATA_STREAMINFO_MIN_BLOCK_SIZE_LEN);
      v.Put(si.max_blocksize, FLAC__STREAM_METADATA_STREAMINFO_MAX_BLOCK_SIZE_LEN);
      v.Put(si.min_framesize, FLAC__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN);
      v.Put(si.max_framesize, FLAC__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN);
      v.Put(si.sample_rate, FLAC__STREAM_METADATA_STREAMINFO_SAMPLE_RATE_LEN);
      v.Put(si.channels - 1, FLAC__STREAM_METADATA_STREAMINFO_CHANNELS_LEN);
      v.Put(si.bits_per_sample - 1, FLAC__STREAM_METADATA_STREAMINFO_BITS_PER_SAMPLE_LEN);
      v.Put(si.total_samples, FLAC__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN);
      v.Bytes(si.md5sum, sizeof si.md5sum);
      break;
    }
    case FLAC__METADATA_TYPE_PADDING:
      v.ZeroBytes(block.length);
      break;
    case FLAC__METADATA_TYPE_APPLICATION: {
      const unsigned id_length = FLAC__STREAM_METADATA_APPLICATION_ID_LEN / 8;
      v.Bytes(block.data.application.id, id_length);
      if (block.length > id_length) v.Bytes(block.data.application.data, block.length - id_length);
      break;
    }
    case FLAC__METADATA_TYPE_SEEKTABLE:
      for (FLAC__uint32 i = 0; i < block.data.seek_table.num_points; ++i) {
        const FLAC__StreamMetadata_SeekPoint& p = block.data.seek_table.points[i];
        v.Put(p.sample_number, FLAC__STREAM_METADATA_SEEKPOINT_SAMPLE_NUMBER_LEN);
        v.Put(p.stream_offset, FLAC__STREAM_METADATA_SEEKPOINT_STREAM_OFFSET_LEN);
        v.Put(p.frame_samples, FLAC__STREAM_METADATA_SEEKPOINT_FRAME_SAMPLES_LEN);
      }
      break;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
      const FLAC__StreamMetadata_VorbisComment& vc = block.data.vorbis_comment;
      v.PutLittleEndian32(vc.vendor_string.length);
      v.Bytes(vc.vendor_string.entry, vc.vendor_string.length);
      v.PutLittleEndian32(vc.num_comments);
      for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
        v.PutLittleEndian32(vc.comments[i].length);
        v.Bytes(vc.comments[i].entry, vc.comments[i].length);
      }
      break;
    }
    case FLAC__METADATA_TYPE_CUESHEET: {
      const FLAC__StreamMetadata_CueSheet& cs = block.data.cue_sheet;
      v.Bytes(cs.media_catalog_number, FLAC__STREAM_METADATA_CUESHEET_MEDIA_CATALOG_NUMBER_LEN / 8);
      v.Put(cs.lead_in, FLAC__STREAM_METADATA_CUESHEET_LEAD_IN_LEN);
      v.Put(cs.is_cd ? 1 : 0, FLAC__STREAM_METADATA_CUESHEET_IS_CD_LEN);
      v.Zeros(FLAC__STREAM_METADATA_CUESHEET_RESERVED_LEN);
      v.Put(cs.num_tracks, FLAC__STREAM_METADATA_CUESHEET_NUM_TRACKS_LEN);
      for (FLAC__uint32 t = 0; t < cs.num_tracks; ++t) {
        const FLAC__StreamMetadata_CueSheet_Track& track = cs.tracks[t];
        v.Put(track.offset, FLAC__STREAM_METADATA_CUESHEET_TRACK_OFFSET_LEN);
        v.Put(track.number, FLAC__STREAM_METADATA_CUESHEET_TRACK_NUMBER_LEN);
        v.Bytes(track.isrc, FLAC__STREAM_METADATA_CUESHEET_TRACK_ISRC_LEN / 8);
        v.Put(track.type, FLAC__STREAM_METADATA_CUESHEET_TRACK_TYPE_LEN);
        v.Put(track.pre_emphasis, FLAC__STREAM_METADATA_CUESHEET_TRACK_PRE_EMPHASIS_LEN);
        v.Zeros(FLAC__STREAM_METADATA_CUESHEET_TRACK_RESERVED_LEN);
        v.Put(track.num_indices, FLAC__STREAM_METADATA_CUESHEET_TRACK_NUM_INDICES_LEN);
        for (unsigned i = 0; i < track.num_indices; ++i) {
          v.Put(track.indices[i].offset, FLAC__STREAM_METADATA_CUESHEET_INDEX_OFFSET_LEN);
          v.Put(track.indices[i].number, FLAC__STREAM_METADATA_CUESHEET_INDEX_NUMBER_LEN);
          v.Zeros(FLAC__STREAM_METADATA_CUESHEET_INDEX_RESERVED_LEN);
        }
      }
      break;
    }
    case FLAC__METADATA_TYPE_PICTURE: {
      const FLAC__StreamMetadata_Picture& p = block.data.picture;
      const char* mime = p.mime_type != nullptr ? p.mime_type : "";
      const char* description =
          p.description != nullptr ? reinterpret_cast<const char*>(p.description) : "";
      const size_t mime_length = strlen(mime), description_length = strlen(description);
      // The type as stored, which may be any 32-bit number: not loaded as the
      // enumeration, which holds only the numbers it names.
      uint32_t type;
      static_assert(sizeof type == sizeof p.type);
      memcpy(&type, &p.type, sizeof type);
      v.Put(type, FLAC__STREAM_METADATA_PICTURE_TYPE_LEN);
      v.Put(mime_length, FLAC__STREAM_METADATA_PICTURE_MIME_TYPE_LENGTH_LEN);
      v.Bytes(mime, mime_length);
      v.Put(description_length, FLAC__STREAM_METADATA_PICTURE_DESCRIPTION_LENGTH_LEN);
      v.Bytes(description, description_length);
      v.Put(p.width, FLAC__STREAM_METADATA_PICTURE_WIDTH_LEN);
      v.Put(p.height, FLAC__STREAM_METADATA_PICTURE_HEIGHT_LEN);
      v.Put(p.depth, FLAC__STREAM_METADATA_PICTURE_DEPTH_LEN);
      v.Put(p.colors, FLAC__STREAM_METADATA_PICTURE_COLORS_LEN);
      v.Put(p.data_length, FLAC__STREAM_METADATA_PICTURE_DATA_LENGTH_LEN);
      v.Bytes(p.data, p.data_length);
      break;
    }
    default:  // a type libFLAC does not know: the bytes as read
      v.Bytes(block.data.unknown.data, block.length);
      break;
  }
}

// The number of bytes the block's contents take in a stream, by the layout
// above.
inline uint64_t BlockContentLength(const FLAC__StreamMetadata& block) {
  struct Counter {
    uint64_t bits = 0;
    void Put(uint64_t, unsigned count) { bits += count; }
    void Zeros(unsigned count) { bits += count; }
    void Bytes(const void*, size_t length) { bits += uint64_t{8} * length; }
    void ZeroBytes(size_t length) { bits += uint64_t{8} * length; }
    void PutLittleEndian32(uint32_t) { bits += 32; }
  } counter;
  VisitBlockContents(block, counter);
  return counter.bits / 8;
}

// A 32-bit little-endian field (the Vorbis comment lengths and count, and
// the fields of tags appended after the audio), read back from its four
// bytes.
inline uint32_t LittleEndian32(const unsigned char* b) {
  return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

#endif  // TAGSMITH_FORMATS_BLOCK_LAYOUT_H_
