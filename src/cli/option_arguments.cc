/*
 * Turns the text of one option argument into a typed value. The digests, seek point items and
 * lists must match their grammar to the last character, while the length reader stops quietly at
 * the first non-digit. The digit helpers at the top serve these parsers, and the list parsers cut
 * the text at commas and check one piece at a time. A list is cleared first and filled as it goes,
 * so after a failure it can still hold the pieces before the bad one.
 */
#include "cli/option_arguments.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// Compares characters directly, so the locale has no say and a negative char is harmless, which
// isdigit does not promise.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// True for an empty text too, so a caller that needs at least one digit must test for that itself.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Returns the value of a hexadecimal digit, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Names match exactly, case included. The entry is reset first but may be half filled when this
// returns false.
bool ParseBlockType(std::string_view piece, BlockTypeEntry* entry) {
  static const struct {
    const char* name;
    FLAC__MetadataType type;
  } kTypes[] = {
      {"STREAMINFO", FLAC__METADATA_TYPE_STREAMINFO},
      {"PADDING", FLAC__METADATA_TYPE_PADDING},
      {"APPLICATION", FLAC__METADATA_TYPE_APPLICATION},
      {"SEEKTABLE", FLAC__METADATA_TYPE_SEEKTABLE},
      {"VORBIS_COMMENT", FLAC__METADATA_TYPE_VORBIS_COMMENT},
      {"CUESHEET", FLAC__METADATA_TYPE_CUESHEET},
      {"PICTURE", FLAC__METADATA_TYPE_PICTURE},
  };
  *entry = BlockTypeEntry();
  const size_t colon = piece.find(':');
  if (colon == std::string_view::npos) {
    for (const auto& t : kTypes) {
      if (piece == t.name) {
        entry->type = t.type;
        return true;
      }
    }
    return false;
  }
  if (piece.substr(0, colon) != "APPLICATION") return false;
  entry->type = FLAC__METADATA_TYPE_APPLICATION;
  entry->has_id = true;
  const std::string_view id = piece.substr(colon + 1);
  // Four characters are the ID's bytes as they stand, so "0x61" here is those four characters and
  // not a hexadecimal number.
  if (id.size() == 4) {
    memcpy(entry->application_id, id.data(), 4);
    return true;
  }
  // Ten characters are "0x" and eight digits. In "0x61626364" the first pair, 6 and 1, gives byte
  // 0x61.
  if (id.size() != 10 || id[0] != '0' || (id[1] != 'x' && id[1] != 'X')) return false;
  for (int k = 0; k < 4; ++k) {
    const int high = HexValue(id[2 + 2 * k]);
    const int low = HexValue(id[3 + 2 * k]);
    if (high < 0 || low < 0) return false;
    entry->application_id[k] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace

bool ParseMd5sum(const char* text, uint8_t md5sum[16]) {
  if (strlen(text) != 32) return false;
  // Collected here first, so that a bad digit halfway leaves the caller's md5sum untouched.
  uint8_t bytes[16];
  for (int k = 0; k < 16; ++k) {
    const int high = HexValue(text[2 * k]);
    const int low = HexValue(text[2 * k + 1]);
    if (high < 0 || low < 0) return false;
    bytes[k] = static_cast<uint8_t>(high * 16 + low);
  }
  memcpy(md5sum, bytes, 16);
  return true;
}

bool ParseStrtoulLength(const char* text, uint32_t* value) {
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t magnitude = 0;
  for (; IsDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Tested after each digit, so the next multiplication starts from 32 bits at most and cannot
    // wrap, however long the text. Leading zeros cost nothing.
    if (magnitude > UINT32_MAX) return false;
  }
  const uint32_t v = static_cast<uint32_t>(magnitude);
  *value = negative ? 0u - v : v;
  return true;
}

bool CheckSeekpointItem(const char* text, const char** violation) {
  const std::string_view item(text);
  if (item.empty()) {
    *violation = "specification is empty";
    return false;
  }
  if (item.find_first_not_of("0123456789.Xsx") != std::string_view::npos) {
    *violation = "specification contains invalid character";
    return false;
  }
  const std::string_view head = item.substr(0, item.size() - 1);
  bool valid;
  switch (item.back()) {
    case 'X':
      valid = item.size() == 1;
      break;
    case 's':
      valid = head.find_first_not_of("0123456789.") == std::string_view::npos;
      break;
    case 'x':
      valid = AllDigits(head);
      break;
    default:
      // The last character is a digit or "." here, and AllDigits turns down the latter.
      valid = AllDigits(item);
      break;
  }
  if (!valid) {
    *violation = "garbled specification";
    return false;
  }
  return true;
}

bool ParseBlockNumberList(const char* text, BlockNumberList* list) {
  list->clear();
  std::string_view rest(text);
  if (rest.empty()) return false;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    if (piece.empty() || !AllDigits(piece)) return false;
    uint64_t v = 0;
    for (char c : piece) {
      v = v * 10 + (c - '0');
      // Stopping at the limit also keeps v from overflowing. The digits skipped were already
      // checked by AllDigits.
      if (v > 2147483647) {
        v = 2147483647;
        break;
      }
    }
    list->push_back(static_cast<uint32_t>(v));
    if (comma == std::string_view::npos) return true;
    // After a trailing comma the rest is empty, and the next round rejects it as an empty piece.
    rest.remove_prefix(comma + 1);
  }
}

bool ParseBlockTypeList(const char* text, BlockTypeList* list) {
  list->clear();
  std::string_view rest(text);
  if (rest.empty()) return false;
  for (;;) {
    const size_t comma = rest.find(',');
    BlockTypeEntry entry;
    if (!ParseBlockType(rest.substr(0, comma), &entry)) return false;
    list->push_back(entry);
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}
