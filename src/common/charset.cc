#include "common/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// Exactly "UTF-8" in any letter case. Other spellings ("UTF8") take the
// two-step path, which gives the same text.
bool IsUtf8Name(const char* name) {
  return strlen(name) == 5 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 't' &&
         (name[2] | 0x20) == 'f' && name[3] == '-' && name[4] == '8';
}

// The converters for one pair of character set names. Opening them costs far
// more than converting a tag, so each pair is opened once and kept.
struct Converters {
  std::string from;
  std::string to;
  bool opened = false;           // false: the platform knows no such conversion
  iconv_t to_utf8 = kNotOpen;    // from -> UTF-8
  iconv_t from_utf8 = kNotOpen;  // UTF-8 -> to; not opened when `to` is UTF-8

  Converters(const char* from_name, const char* to_name) : from(from_name), to(to_name) {
    to_utf8 = iconv_open("UTF-8", from_name);
    if (to_utf8 == kNotOpen) return;
    if (!IsUtf8Name(to_name)) {
      // Ask for transliteration of what the target lacks; fall back to the
      // plain name where the platform does not understand the suffix.
      from_utf8 = iconv_open((std::string(to_name) + "//TRANSLIT").c_str(), "UTF-8");
      if (from_utf8 == kNotOpen) from_utf8 = iconv_open(to_name, "UTF-8");
      if (from_utf8 == kNotOpen) {
        iconv_close(to_utf8);
        to_utf8 = kNotOpen;
        return;
      }
    }
    opened = true;
  }
  ~Converters() {
    if (to_utf8 != kNotOpen) iconv_close(to_utf8);
    if (from_utf8 != kNotOpen) iconv_close(from_utf8);
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
};

Converters& ConvertersFor(const char* from, const char* to) {
  // A run uses one or two pairs (local to UTF-8 and back); a linear search
  // over the few names is cheaper than hashing them.
  static std::vector<std::unique_ptr<Converters>> cache;
  for (const auto& entry : cache) {
    if (entry->from == from && entry->to == to) return *entry;
  }
  cache.push_back(std::make_unique<Converters>(from, to));
  return *cache.back();
}

size_t Iconv(iconv_t cd, const char** in, size_t* in_left, char** out, size_t* out_left) {
  // iconv's input pointer is not const-qualified, but it never writes there.
  return iconv(cd, const_cast<char**>(in), in_left, out, out_left);
}

// Doubles the output buffer, keeping what was written.
void Grow(std::string* buffer) {
  if (buffer->size() > buffer->max_size() / 2) throw std::length_error("conversion buffer");
  buffer->resize(buffer->size() * 2);
}

// From the source character set to UTF-8. Every byte at which the conversion
// stops (invalid, or an incomplete sequence at the end) becomes one "#".
int ToUtf8(iconv_t cd, std::string_view input, std::string* utf8, size_t* replaced) {
  int result = kConvertedExactly;
  std::string buffer(input.size() * 2 + 16, '\0');
  size_t written = 0;
  const char* in = input.data();
  size_t in_left = input.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (true) {
    char* out = buffer.data() + written;
    size_t out_left = buffer.size() - written;
    // Once the input is consumed, a call without input collects what the
    // converter may hold back (some keep a character to compose it with the
    // next one).
    const bool flushing = in_left == 0;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &out, &out_left)
                              : Iconv(cd, &in, &in_left, &out, &out_left);
    const int error = errno;
    written = out - buffer.data();
    if (r != static_cast<size_t>(-1)) {
      if (flushing) break;
      continue;
    }
    if (error == E2BIG) {
      Grow(&buffer);
      continue;
    }
    if (flushing) break;
    ++in;
    --in_left;
    if (written == buffer.size()) Grow(&buffer);
    buffer[written++] = '#';
    ++*replaced;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    result = kConvertedInvalidBytes;
  }
  buffer.resize(written);
  *utf8 = std::move(buffer);
  return result;
}

// From UTF-8 into a buffer of fixed size. Returns false when the buffer is too
// small. Sets *approximate when a character was transliterated or replaced.
bool FromUtf8Into(iconv_t cd, std::string_view utf8, std::string* buffer, bool* approximate) {
  const char* in = utf8.data();
  size_t in_left = utf8.size();
  char* out = buffer->data();
  size_t out_left = buffer->size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    const size_t r = Iconv(cd, &in, &in_left, &out, &out_left);
    if (r != static_cast<size_t>(-1)) {
      if (r > 0) *approximate = true;  // the count of irreversible conversions
      continue;
    }
    if (errno == E2BIG) return false;
    // Not even a transliteration exists: one "?" stands for this character
    // and the run of non-ASCII characters directly after it.
    *approximate = true;
    const char* mark = "?";
    size_t mark_left = 1;
    if (Iconv(cd, &mark, &mark_left, &out, &out_left) == static_cast<size_t>(-1) &&
        errno == E2BIG) {
      return false;
    }
    ++in;
    --in_left;
    while (in_left > 0 && (static_cast<unsigned char>(*in) & 0x80) != 0) {
      ++in;
      --in_left;
    }
  }
  if (iconv(cd, nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1) && errno == E2BIG) {
    return false;
  }
  buffer->resize(out - buffer->data());
  return true;
}

// From UTF-8 to the target. A conversion that ran out of room is done again
// from the start with more, so that the count of irreversible conversions,
// which a call that runs out of room does not report, is never lost.
void FromUtf8(iconv_t cd, std::string_view utf8, std::string* text, bool* approximate) {
  std::string buffer(utf8.size() * 2 + 16, '\0');
  while (true) {
    *approximate = false;
    if (FromUtf8Into(cd, utf8, &buffer, approximate)) break;
    Grow(&buffer);
  }
  *text = std::move(buffer);
}

}  // namespace

const char* LocalCharset() {
  // The C and POSIX locales are what cron jobs, containers and scripts run
  // under `env -i` get, not a choice of ASCII: their text is almost always
  // UTF-8, and taking them as ASCII would turn every other character into
  // "#" on the way in and "?" on the way out.
  const char* locale = setlocale(LC_CTYPE, nullptr);
  if (locale != nullptr && (strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0)) {
    return "UTF-8";
  }
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && *codeset != '\0') return codeset;
  const char* charset = getenv("CHARSET");
  if (charset != nullptr && *charset != '\0') return charset;
  return "US-ASCII";
}

int ConvertCharset(const char* from, const char* to, std::string_view input, std::string* out,
                   size_t* replaced) {
  try {
    const Converters& converters = ConvertersFor(from, to);
    if (!converters.opened) return kNoConversion;
    std::string utf8;
    size_t invalid = 0;
    int result = ToUtf8(converters.to_utf8, input, &utf8, &invalid);
    if (replaced != nullptr) *replaced = invalid;
    if (converters.from_utf8 == kNotOpen || utf8.empty()) {
      *out = std::move(utf8);
      return result;
    }
    std::string text;
    bool approximate = false;
    FromUtf8(converters.from_utf8, utf8, &text, &approximate);
    if (approximate && result == kConvertedExactly) result = kConvertedApproximately;
    *out = std::move(text);
    return result;
  } catch (const std::bad_alloc&) {
    return kConversionOutOfMemory;
  } catch (const std::length_error&) {
    return kConversionOutOfMemory;
  }
}

int ConvertText(const char* from, const char* to, const char* text, std::string* out,
                char replacement, size_t* replaced) {
  const int result = ConvertCharset(from, to, text, out, replaced);
  if (result == kConversionOutOfMemory) return -1;
  if (result != kNoConversion) return result;
  try {
    std::string copy(text);
    size_t count = 0;
    for (char& c : copy) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        c = replacement;
        ++count;
      }
    }
    if (replaced != nullptr) *replaced = count;
    *out = std::move(copy);
    return kCopiedAsAscii;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
