// The character set conversion between UTF-8 and other character sets.
//
// Input: a byte choosing the source and target character sets from the table
// below (low and high four bits), a byte choosing the fallback replacement
// (bit 0: "#" as for text coming into tags, else "?"), then the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/charset.h"
#include "fuzz_support.h"

namespace {

// Spellings the program meets: locale codesets, a UTF-8 without hyphen, a
// lower-case one, names iconv does not know.
const char* const kCharsets[16] = {
    "UTF-8",  "ANSI_X3.4-1968", "US-ASCII",    "ISO-8859-1",     "ISO-8859-15", "CP1252",
    "UTF-16", "UTF-16LE",       "SHIFT_JIS",   "EUC-JP",         "KOI8-R",      "UTF8",
    "utf-8",  "GB18030",        "ISO-2022-JP", "NO-SUCH-CHARSET"};

bool IsUtf8Name(const char* name) {
  return strcmp(name, "UTF-8") == 0 || strcmp(name, "utf-8") == 0;
}

// Well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
// The platform's converter passes more than this (the old five- and six-byte
// forms among them), and the tag code leaves it to libFLAC's check of tag
// values to refuse what does not belong in a tag, so only text of this form
// is required to come through a UTF-8 to UTF-8 conversion unchanged.
bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t c;
    if ((*p & 0xE0) == 0xC0) {
      extra = 1, c = *p & 0x1F;
    } else if ((*p & 0xF0) == 0xE0) {
      extra = 2, c = *p & 0x0F;
    } else if ((*p & 0xF8) == 0xF0) {
      extra = 3, c = *p & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[k] & 0x3F);
    }
    static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

void Check(int result) {
  Require(result >= kConversionOutOfMemory && result <= kCopiedAsAscii);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* from = kCharsets[data[0] & 15];
  const char* to = kCharsets[data[0] >> 4];
  const char replacement = (data[1] & 1) ? '#' : '?';
  const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::string out = "untouched";
  const int result = ConvertCharset(from, to, input, &out);
  Check(result);
  if (result < 0) Require(out == "untouched");
  // UTF-8 to UTF-8 changes nothing in valid text.
  if (IsUtf8Name(from) && IsUtf8Name(to) && IsValidUtf8(input)) {
    Require(result == kConvertedExactly && out == input);
  }

  std::string text_out;
  const std::string text = input.substr(0, input.find('\0'));
  const int text_result = ConvertText(from, to, input.c_str(), &text_out, replacement);
  Require(text_result >= -1);
  Check(text_result);
  // A NUL ends the text, so none comes out (but in the 16-bit encodings).
  if (text_result >= 0 && strncmp(to, "UTF-16", 6) != 0) {
    Require(text_out.find('\0') == std::string::npos);
  }
  if (text_result == kCopiedAsAscii) Require(text_out.size() == text.size());
  return 0;
}
