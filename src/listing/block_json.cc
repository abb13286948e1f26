/*
 * Turns one libFLAC metadata block into a JSON object. BlockJson writes the fields that every
 * block has, then picks by type the helper that appends the rest to the same object, which is
 * passed by reference. Nothing is kept between calls, and the libFLAC structures are only read.
 * Callers can have the bulk bytes of application and picture blocks replaced by a short
 * data_summary.
 */
#include "listing/block_json.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/block_type_name.h"
#include "common/picture_type.h"
#include "listing/block_listing.h"

namespace {

// A fixed-size text field (catalog number, ISRC): up to its first NUL.
Json FixedText(const char* field, size_t size) {
  // strnlen stops at the array's end, so a field without a NUL is not read past its size. A
  // 12-character ISRC in its 13-byte array gives 12 characters, and one that starts with NUL gives
  // empty text.
  return JsonText(std::string_view(field, strnlen(field, size)));
}

// A null pointer becomes empty text, because a string_view must not be built from a null char
// pointer.
Json CString(const char* text) {
  return JsonText(text != nullptr ? std::string_view(text) : std::string_view());
}

// The entry's own length sets the extent, not a terminator, so a NUL inside the text does not cut
// it short. A null entry counts as length 0 whatever its length field says.
Json EntryText(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  return JsonText(std::string_view(reinterpret_cast<const char*>(entry.entry),
                                   entry.entry != nullptr ? entry.length : 0));
}

void AddStreamInfo(const FLAC__StreamMetadata_StreamInfo& info, Json& block) {
  block["min_blocksize"] = info.min_blocksize;
  block["max_blocksize"] = info.max_blocksize;
  block["min_framesize"] = info.min_framesize;
  block["max_framesize"] = info.max_framesize;
  block["sample_rate"] = info.sample_rate;
  block["channels"] = info.channels;
  block["bits_per_sample"] = info.bits_per_sample;
  block["total_samples"] = info.total_samples;
  block["md5sum"] = Hex(info.md5sum, sizeof info.md5sum);
}

void AddApplication(const FLAC__StreamMetadata& metadata, bool summarize, Json& block) {
  const FLAC__StreamMetadata_Application& app = metadata.data.application;
  block["application_id"] = Hex(app.id, sizeof app.id);
  if (summarize) {
    block["data_summary"] = {{"bytes", ApplicationDataSize(metadata)}};
    return;
  }
  // The application struct has no length of its own, so the size is worked out from the whole
  // block.
  block["data"] = JsonBytes(app.data, ApplicationDataSize(metadata));
}

void AddSeekTable(const FLAC__StreamMetadata_SeekTable& table, Json& block) {
  Json& points = block["points"] = Json::array();
  for (uint32_t i = 0; i < table.num_points; ++i) {
    const FLAC__StreamMetadata_SeekPoint& point = table.points[i];
    Json entry;
    // A placeholder's offset and frame count have no meaning, so only the marker is written. It
    // still takes its place in the array, which keeps positions equal to those in the table.
    if (point.sample_number == FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER) {
      entry["placeholder"] = true;
    } else {
      entry["sample_number"] = point.sample_number;
      entry["stream_offset"] = point.stream_offset;
      entry["frame_samples"] = point.frame_samples;
    }
    points.push_back(std::move(entry));
  }
}

void AddVorbisComment(const FLAC__StreamMetadata_VorbisComment& comments, Json& block) {
  block["vendor"] = EntryText(comments.vendor_string);
  // An array rather than an object keyed by name, so repeated names and the order of the tags
  // survive. With no comments it is present but empty.
  Json& tags = block["tags"] = Json::array();
  for (uint32_t i = 0; i < comments.num_comments; ++i) {
    tags.push_back(JsonTagEntry(comments.comments[i]));
  }
}

void AddCueSheet(const FLAC__StreamMetadata_CueSheet& cuesheet, Json& block) {
  block["media_catalog_number"] =
      FixedText(cuesheet.media_catalog_number, sizeof cuesheet.media_catalog_number);
  block["lead_in"] = cuesheet.lead_in;
  block["is_cd"] = static_cast<bool>(cuesheet.is_cd);
  Json& tracks = block["tracks"] = Json::array();
  for (uint32_t i = 0; i < cuesheet.num_tracks; ++i) {
    const FLAC__StreamMetadata_CueSheet_Track& track = cuesheet.tracks[i];
    Json entry;
    entry["offset"] = track.offset;
    entry["number"] = track.number;
    entry["isrc"] = FixedText(track.isrc, sizeof track.isrc);
    entry["type"] = track.type == 1 ? "DATA" : "AUDIO";
    entry["pre_emphasis"] = static_cast<bool>(track.pre_emphasis);
    Json& indices = entry["indices"] = Json::array();
    for (uint32_t j = 0; j < track.num_indices; ++j) {
      // Index offsets are relative to their track: an index at 588 in a track at 1176 lies at
      // sample 1764. A track without indices, such as the lead-out, keeps an empty array.
      indices.push_back({{"offset", track.indices[j].offset}, {"number", track.indices[j].number}});
    }
    tracks.push_back(std::move(entry));
  }
}

void AddPicture(const FLAC__StreamMetadata_Picture& picture, bool summarize, Json& block) {
  // A file may hold any 32-bit number here, not only the enumeration's values.
  block["picture_type"] = PictureTypeNumber(picture);
  block["picture_type_name"] = PictureTypeName(picture);
  block["mime_type"] = CString(picture.mime_type);
  block["description"] = CString(reinterpret_cast<const char*>(picture.description));
  block["width"] = picture.width;
  block["height"] = picture.height;
  block["depth"] = picture.depth;
  block["colors"] = picture.colors;
  block["data_length"] = picture.data_length;
  if (summarize) {
    block["data_summary"] = {{"bytes", picture.data_length}, {"kind", PictureDataKind(picture)}};
    return;
  }
  // With null data no bytes are read, though data_length above still shows the number the block
  // states.
  block["data"] = JsonBytes(picture.data, picture.data != nullptr ? picture.data_length : 0);
}

}  // namespace

Json BlockJson(const FLAC__StreamMetadata& metadata, uint32_t block_number, bool summarize_data) {
  Json block;
  block["number"] = block_number;
  block["type"] = static_cast<unsigned>(metadata.type);
  block["type_name"] = BlockTypeName(metadata.type);
  block["is_last"] = static_cast<bool>(metadata.is_last);
  block["length"] = metadata.length;
  switch (metadata.type) {
    case FLAC__METADATA_TYPE_STREAMINFO:
      AddStreamInfo(metadata.data.stream_info, block);
      break;
    // Padding has no content worth listing, so the common fields, length among them, say it all.
    case FLAC__METADATA_TYPE_PADDING:
      break;
    case FLAC__METADATA_TYPE_APPLICATION:
      AddApplication(metadata, summarize_data, block);
      break;
    case FLAC__METADATA_TYPE_SEEKTABLE:
      AddSeekTable(metadata.data.seek_table, block);
      break;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT:
      AddVorbisComment(metadata.data.vorbis_comment, block);
      break;
    case FLAC__METADATA_TYPE_CUESHEET:
      AddCueSheet(metadata.data.cue_sheet, block);
      break;
    case FLAC__METADATA_TYPE_PICTURE:
      AddPicture(metadata.data.picture, summarize_data, block);
      break;
    default:
      // Types without a case here are written as raw bytes, sized by the block's length. They are
      // written in full even when summarize_data is set.
      block["data"] = JsonBytes(metadata.data.unknown.data,
                                metadata.data.unknown.data != nullptr ? metadata.length : 0);
      break;
  }
  return block;
}
