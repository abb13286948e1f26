/*
 * Finds or adds the VORBIS_COMMENT block of a chain and converts pictures between PICTURE blocks
 * and base64 comment entries. Encoding lays the picture out as bytes with PictureContents and
 * passes them to Base64. Decoding goes the other way: IsPictureComment checks the name,
 * DecodeBase64 restores the bytes, and ContentsReader takes them apart field by field. Both
 * directions must agree on the field order, or entries written here could not be read back.
 */
#include "chain/comment_block.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "common/json_report.h"
#include "common/picture_type.h"

namespace {

// sizeof counts the closing NUL, hence the - 1: the name has 22 characters, "=" sits at index 22
// and the value starts at 23.
constexpr size_t kNameLength = sizeof kPictureCommentName - 1;

// The view borrows the entry's bytes and goes by the stored length, so it must not outlive the
// entry.
std::string_view EntryText(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  if (entry.entry == nullptr) return {};
  return {reinterpret_cast<const char*>(entry.entry), entry.length};
}

// Most significant byte first, whatever the machine's own order: 1000 becomes 00 00 03 E8.
void Append32(std::string* out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  out->append(bytes, 4);
}

// The value of a base64 digit of the standard alphabet, -1 for any other byte.
int DigitValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 with or without its "=" padding; false for any other byte,
// or a padding that is not at the end.
bool DecodeBase64(std::string_view text, std::string* out) {
  // Padding is taken off only where it completes a group of four, and at most two signs of it:
  // "AA==" becomes "AA". Any "=" left over is no digit and fails in the loop.
  if (text.size() % 4 == 0) {
    for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) text.remove_suffix(1);
  }
  // A single digit left over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  out->clear();
  out->reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int digits = 0;
  for (const char c : text) {
    const int value = DigitValue(static_cast<unsigned char>(c));
    if (value < 0) return false;
    // Four digits of 6 bits fill 24 bits, three bytes; group is reset after each four, so nothing
    // is shifted out of it.
    group = group << 6 | static_cast<uint32_t>(value);
    if (++digits == 4) {
      out->push_back(static_cast<char>(group >> 16));
      out->push_back(static_cast<char>(group >> 8));
      out->push_back(static_cast<char>(group));
      group = 0;
      digits = 0;
    }
  }
  // Two digits left over hold 12 bits: one byte and 4 bits to drop. Three hold 18: two bytes and 2
  // bits to drop. "TWE" gives 79236, from which >> 10 takes 77 ("M") and >> 2 leaves 97 ("a") in
  // the low byte.
  if (digits == 2) out->push_back(static_cast<char>(group >> 4));
  if (digits == 3) {
    out->push_back(static_cast<char>(group >> 10));
    out->push_back(static_cast<char>(group >> 2));
  }
  return true;
}

// Reads the contents of a PICTURE block, front to back.
class ContentsReader {
 public:
  explicit ContentsReader(std::string_view bytes) : bytes_(bytes) {}
  bool Read32(uint32_t* value) {
    if (bytes_.size() < 4) return false;
    // Through uint8_t first: where char is signed, a byte of 0x80 or more would otherwise spread
    // its sign over the higher bits.
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(uint8_t(bytes_[i])); };
    *value = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    bytes_.remove_prefix(4);
    return true;
  }
  // The length comes from the data itself, so it is checked against what is left before anything
  // is taken. The result points into the same bytes and copies nothing.
  bool ReadBytes(uint32_t length, std::string_view* out) {
    if (bytes_.size() < length) return false;
    *out = bytes_.substr(0, length);
    bytes_.remove_prefix(length);
    return true;
  }
  bool AtEnd() const { return bytes_.empty(); }

 private:
  // What is still unread; the string behind it must outlive the reader and the views it hands out.
  std::string_view bytes_;
};

}  // namespace

FLAC__StreamMetadata* FindVorbisComment(FLAC__Metadata_Iterator* it) {
  do {
    if (FLAC__metadata_iterator_get_block_type(it) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      return FLAC__metadata_iterator_get_block(it);
    }
  } while (FLAC__metadata_iterator_next(it));
  return nullptr;
}

FLAC__StreamMetadata* AddVorbisComment(FLAC__Metadata_Iterator* it, bool* out_of_memory) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  *out_of_memory = !block;
  // If the insert fails, the block is still held by BlockPtr and is freed on return.
  if (!block || !FLAC__metadata_iterator_insert_block_after(it, block.get())) return nullptr;
  return block.release();  // the chain owns it now
}

bool IsPictureComment(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  const std::string_view text = EntryText(entry);
  // The size test comes first because it makes index 22 valid. An entry with nothing after "="
  // passes; one without "=" does not. The comparison is bounded by length, as the view need not
  // end in a NUL.
  return text.size() > kNameLength && text[kNameLength] == '=' &&
         strncasecmp(text.data(), kPictureCommentName, kNameLength) == 0;
}

std::string PictureContents(const FLAC__StreamMetadata_Picture& picture) {
  const char* mime = picture.mime_type != nullptr ? picture.mime_type : "";
  const char* description =
      picture.description != nullptr ? reinterpret_cast<const char*>(picture.description) : "";
  const size_t mime_length = strlen(mime);
  const size_t description_length = strlen(description);
  std::string out;
  // 32 is the eight 32-bit numbers; a 9-byte MIME type, a 4-byte description and 7 bytes of data
  // make 52 in all.
  out.reserve(32 + mime_length + description_length + picture.data_length);
  Append32(&out, PictureTypeNumber(picture));
  Append32(&out, static_cast<uint32_t>(mime_length));
  out.append(mime, mime_length);
  Append32(&out, static_cast<uint32_t>(description_length));
  out.append(description, description_length);
  Append32(&out, picture.width);
  Append32(&out, picture.height);
  Append32(&out, picture.depth);
  Append32(&out, picture.colors);
  Append32(&out, picture.data_length);
  if (picture.data != nullptr) {
    out.append(reinterpret_cast<const char*>(picture.data), picture.data_length);
  }
  return out;
}

BlockPtr DecodePictureComment(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  if (!IsPictureComment(entry)) return nullptr;
  std::string contents;
  if (!DecodeBase64(EntryText(entry).substr(kNameLength + 1), &contents)) return nullptr;
  // The reader and the views below point into contents, which must stay unchanged until the
  // setters have copied from them.
  ContentsReader reader(contents);
  uint32_t type = 0, mime_length = 0, description_length = 0, data_length = 0;
  std::string_view mime, description, data;
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
  if (!block) return nullptr;
  FLAC__StreamMetadata_Picture& picture = block->data.picture;
  // The order is the layout: || runs left to right, so each length is read before the bytes it
  // measures, and the first field that does not fit ends the reading. AtEnd comes last to refuse
  // leftover bytes. A half-filled block is freed by BlockPtr.
  if (!reader.Read32(&type) || !reader.Read32(&mime_length) ||
      !reader.ReadBytes(mime_length, &mime) || !reader.Read32(&description_length) ||
      !reader.ReadBytes(description_length, &description) || !reader.Read32(&picture.width) ||
      !reader.Read32(&picture.height) || !reader.Read32(&picture.depth) ||
      !reader.Read32(&picture.colors) || !reader.Read32(&data_length) ||
      !reader.ReadBytes(data_length, &data) || !reader.AtEnd()) {
    return nullptr;
  }
  // Text with a NUL inside could not be held as libFLAC's strings.
  if (mime.find('\0') != std::string_view::npos ||
      description.find('\0') != std::string_view::npos) {
    return nullptr;
  }
  SetPictureTypeNumber(&picture, type);
  // The views have no NUL at their end, which the setters for text need; these copies have one.
  const std::string mime_text(mime), description_text(description);
  auto* data_copy = const_cast<FLAC__byte*>(reinterpret_cast<const FLAC__byte*>(data.data()));
  // The last argument, true, makes libFLAC copy what it is given, so the block does not depend on
  // these locals.
  if (!FLAC__metadata_object_picture_set_mime_type(block.get(),
                                                   const_cast<char*>(mime_text.c_str()), true) ||
      !FLAC__metadata_object_picture_set_description(
          block.get(),
          const_cast<FLAC__byte*>(reinterpret_cast<const FLAC__byte*>(description_text.c_str())),
          true) ||
      !FLAC__metadata_object_picture_set_data(block.get(), data_copy, data_length, true)) {
    return nullptr;
  }
  return block;
}

std::string PictureComment(const FLAC__StreamMetadata_Picture& picture) {
  const std::string contents = PictureContents(picture);
  return std::string(kPictureCommentName) + "=" +
         Base64(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
}

bool CommentHoldsPicture(const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                         const FLAC__StreamMetadata_Picture& picture) {
  if (!IsPictureComment(entry)) return false;
  const std::string contents = PictureContents(picture);
  const std::string_view value = EntryText(entry).substr(kNameLength + 1);
  // The length of padded base64: 52 bytes give 54 / 3 * 4 = 72 characters. A value of another
  // length may still be the same picture without its padding (70 here), so it is decoded and its
  // bytes compared. At equal length the texts are compared without decoding.
  if (value.size() != (contents.size() + 2) / 3 * 4) {
    std::string decoded;
    return DecodeBase64(value, &decoded) && decoded == contents;
  }
  return value == Base64(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
}
