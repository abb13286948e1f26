/*
 * Turns a picture specification into a PICTURE block. The text is either a plain file name or five
 * parts split by four bars: type, MIME type, description, resolution and file. The first four
 * parts fill the block as they are split off, and the file part then supplies the data, read from
 * disk or stored as a URL. Data comes last because facts left out of the text are taken from it.
 * Helpers returning const char* give null for success and a message otherwise.
 */
#include "picture/picture_spec.h"

#include <FLAC/metadata.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/picture_type.h"
#include "common/whole_file.h"
#include "picture/image_probe.h"

namespace {

constexpr const char kMemoryError[] = "memory allocation error";
constexpr const char kInvalidSpec[] = "invalid picture specification";
constexpr const char kInvalidType[] = "invalid picture type";
constexpr const char kTypeOutOfRange[] = "invalid picture type: the types are 0 to 20";
constexpr const char kInvalidResolution[] =
    "invalid picture specification: can't parse resolution/color part";
constexpr const char kUrlNeedsResolution[] =
    "unable to extract resolution and color info from URL, user must set explicitly";
constexpr const char kErrorOpening[] = "error opening picture file";
// The types a picture may have: front cover, back cover, ..., publisher logo.
constexpr uint32_t kLastPictureType = FLAC__STREAM_METADATA_PICTURE_TYPE_PUBLISHER_LOGOTYPE;
constexpr const char kTooLarge[] = "file is too large";
constexpr const char kErrorReading[] = "error reading picture file";
constexpr const char kCannotGuessMime[] =
    "unable to guess MIME type from file, user must set explicitly";
constexpr const char kCannotProbe[] =
    "unable to extract resolution and color info from file, user must set explicitly";
constexpr const char kBadIcon[] = "type 1 icon must be a 32x32 pixel PNG";

// A metadata block's length must fit its header's length field (24 bits).
uint64_t MaxBlockLength() {
  // This is the first length that does not fit, 16777216, so users subtract one or compare with
  // >=.
  return uint64_t{1} << FLAC__STREAM_METADATA_LENGTH_LEN;
}

constexpr uint32_t kFrontCover = 3;
constexpr uint32_t kStandardIcon = 1;
// As a MIME type, this says that the picture data is a URL: the file part is then stored and not
// opened.
constexpr const char kUrlMime[] = "-->";

// Adds one decimal digit to *value; false when the result needs more than 32
// bits.
bool AppendDigit(uint32_t* value, char digit) {
  const uint32_t d = static_cast<uint32_t>(digit - '0');
  // Tested before multiplying, so nothing wraps. With 429496729 in *value, a 5 still fits
  // (4294967295) and a 6 is refused, leaving *value unchanged.
  if (*value > (UINT32_MAX - d) / 10) return false;
  *value = *value * 10 + d;
  return true;
}

const char* ParseType(std::string_view part, FLAC__StreamMetadata_Picture* picture) {
  // An empty part skips the loop and keeps the front cover; digits have to build up from 0.
  uint32_t type = part.empty() ? kFrontCover : 0;
  bool too_large = false;
  for (char c : part) {
    if (c < '0' || c > '9') return kInvalidType;
    // After an overflow the loop goes on looking for non-digits, so 99999999999x is an invalid
    // type and not one out of range.
    too_large = too_large || !AppendDigit(&type, c);
  }
  if (too_large || type > kLastPictureType) return kTypeOutOfRange;
  SetPictureTypeNumber(picture, type);
  return nullptr;
}

// WIDTHxHEIGHTxDEPTH[/COLORS], each number possibly empty (0: left to the
// probe). Lower-case 'x' only; no spaces or signs.
bool ParseResolution(std::string_view part, FLAC__StreamMetadata_Picture* picture) {
  // The number being read; each separator stores it and starts again from 0. For 640x480x8/256 the
  // first x stores the width 640, the second the height 480, the slash the depth 8, and the end of
  // the text the colors 256.
  uint32_t value = 0;
  int x_count = 0;
  bool has_colors = false;
  for (char c : part) {
    if (c >= '0' && c <= '9') {
      if (!AppendDigit(&value, c)) return false;
    } else if (c == 'x') {
      if (x_count == 2 || has_colors) return false;
      (x_count == 0 ? picture->width : picture->height) = value;
      ++x_count;
      value = 0;
    } else if (c == '/') {
      if (x_count != 2 || has_colors) return false;
      picture->depth = value;
      has_colors = true;
      value = 0;
    } else {
      return false;
    }
  }
  // Two x are required even when numbers are left empty: xx is accepted as all zeros, 640x480 is
  // not.
  if (x_count < 2) return false;
  if (!has_colors) {
    picture->depth = value;
    return true;
  }
  picture->colors = value;
  // A depth of 8 allows up to 256 colors, so 257 is refused. Depths from 32 up are let through
  // first: no 32-bit count exceeds them, and a shift by 64 or more would be undefined.
  return picture->depth >= 32 || (uint64_t{1} << picture->depth) >= picture->colors;
}

// Handles part number index (0 to 3) of the full form.
const char* ApplyPart(int index, std::string_view part, FLAC__StreamMetadata* object) {
  FLAC__StreamMetadata_Picture& picture = object->data.picture;
  switch (index) {
    case 0:
      return ParseType(part, &picture);
    case 1: {
      if (part.empty()) return nullptr;  // guessed from the data
      // libFLAC wants a zero-terminated string, which a view into the middle of the text is not.
      // The true below makes it take its own copy, as this one ends with the case.
      std::string mime(part);
      return FLAC__metadata_object_picture_set_mime_type(object, mime.data(), true) ? nullptr
                                                                                    : kMemoryError;
    }
    case 2: {
      std::string description(part);
      auto* bytes = reinterpret_cast<FLAC__byte*>(description.data());
      return FLAC__metadata_object_picture_set_description(object, bytes, true) ? nullptr
                                                                                : kMemoryError;
    }
    default:
      // Zero stands for not given: a file is then probed, a URL refused.
      picture.width = picture.height = picture.depth = picture.colors = 0;
      return part.empty() || ParseResolution(part, &picture) ? nullptr : kInvalidResolution;
  }
}

// Splits the full form at its four '|', handling each part as it ends. Sets
// *file to the text after the fourth '|'.
const char* ParseFullForm(std::string_view spec, FLAC__StreamMetadata* object,
                          std::string_view* file) {
  int bars = 0;
  size_t start = 0;
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] != '|') continue;
    // A fifth bar is an error, so a file name containing a bar cannot be given in either form.
    if (bars == 4) return kInvalidSpec;
    // Parts are judged before the bars are all counted, so "x|" reports an invalid type. In
    // "3||Cover||a.png" the bars are at 1, 2, 8 and 9, and the file starts at 10.
    if (const char* message = ApplyPart(bars, spec.substr(start, i - start), object)) {
      return message;
    }
    ++bars;
    start = i + 1;
  }
  if (bars < 4) return kInvalidSpec;
  *file = spec.substr(start);
  return nullptr;
}

const char* SetUrl(std::string_view url, FLAC__StreamMetadata* object) {
  std::string text(url);
  if (!text.empty()) {
    auto* bytes = reinterpret_cast<FLAC__byte*>(text.data());
    if (!FLAC__metadata_object_picture_set_data(object, bytes,
                                                static_cast<FLAC__uint32>(text.size()), true)) {
      return kMemoryError;
    }
  }
  const FLAC__StreamMetadata_Picture& picture = object->data.picture;
  // Nothing is fetched, so these facts can only come from the text. Colors may stay 0, which the
  // format uses for pictures without a palette.
  if (picture.width == 0 || picture.height == 0 || picture.depth == 0) return kUrlNeedsResolution;
  return nullptr;
}

bool IsMime(const FLAC__StreamMetadata_Picture& picture, const char* mime) {
  return picture.mime_type != nullptr && strcmp(picture.mime_type, mime) == 0;
}

}  // namespace

std::string ReadPictureFile(const char* path, FLAC__StreamMetadata* object) {
  std::string data;
  // The limit covers the data alone; the whole block is measured at the end.
  switch (ReadWholeFile(path, MaxBlockLength() - 1, &data)) {
    case WholeFileRead::kRead:
      break;
    case WholeFileRead::kStatFailed:
    case WholeFileRead::kOpenFailed:
      return std::string(kErrorOpening) + " '" + path + "': " + strerror(errno);
    case WholeFileRead::kTooLarge:
      return kTooLarge;
    case WholeFileRead::kReadFailed:
      return kErrorReading;
  }
  // An empty file leaves the data empty; libFLAC takes no zero-length buffer.
  if (!data.empty() &&
      !FLAC__metadata_object_picture_set_data(object, reinterpret_cast<FLAC__byte*>(data.data()),
                                              static_cast<FLAC__uint32>(data.size()), true)) {
    return kErrorReading;
  }

  FLAC__StreamMetadata_Picture& picture = object->data.picture;
  // Has to come before the probe, which picks its parser by the MIME type.
  if ((picture.mime_type == nullptr || picture.mime_type[0] == '\0') && !GuessPictureMime(object)) {
    return kCannotGuessMime;
  }
  // One missing number is enough to probe, and the probe sets all the fields, so a partly given
  // resolution is replaced as a whole.
  if ((picture.width == 0 || picture.height == 0 || picture.depth == 0) &&
      !ProbePictureInfo(object)) {
    return kCannotProbe;
  }
  // The length also counts the MIME type, the description and the fixed fields, so a file of
  // 16777215 bytes passes the read limit but fails here.
  if (object->length >= MaxBlockLength()) return kTooLarge;
  return "";
}

BlockPtr ParsePictureSpec(std::string_view spec, std::string* message) {
  message->clear();
  BlockPtr object(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
  if (!object) {
    *message = kMemoryError;
    return nullptr;
  }
  FLAC__StreamMetadata_Picture& picture = object->data.picture;
  // The default for a plain file name; the full form sets the type again from its first part.
  SetPictureTypeNumber(&picture, kFrontCover);

  // A text without '|' is a plain file name; one '|' makes it the full form.
  std::string_view file = spec;
  if (spec.find('|') != std::string_view::npos) {
    if (const char* fault = ParseFullForm(spec, object.get(), &file)) {
      *message = fault;
      return nullptr;
    }
  }

  if (IsMime(picture, kUrlMime)) {
    if (const char* fault = SetUrl(file, object.get())) *message = fault;
  } else {
    *message = ReadPictureFile(std::string(file).c_str(), object.get());
  }
  // Both branches report through *message, where empty means success. Returning null here frees
  // the half-built block.
  if (!message->empty()) return nullptr;

  // Checked only now because the MIME type and the size may have come from the data. A URL passes
  // on its stated 32x32 size.
  if (PictureTypeNumber(picture) == kStandardIcon &&
      ((!IsMime(picture, "image/png") && !IsMime(picture, kUrlMime)) || picture.width != 32 ||
       picture.height != 32)) {
    *message = kBadIcon;
    return nullptr;
  }
  return object;
}
