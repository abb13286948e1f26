// Conversion of tag text between UTF-8 (how Vorbis comments are stored) and
// the character set of the user's locale (how terminals and tag files are
// written).
#ifndef TAGSMITH_COMMON_CHARSET_H_
#define TAGSMITH_COMMON_CHARSET_H_

#include <cstddef>
#include <string>
#include <string_view>

// Result codes of ConvertCharset and ConvertText. Callers only test for a
// negative value: 0 to 3 all mean that *out holds the converted text.
inline constexpr int kConvertedExactly = 0;
// In the step to the target, a character was transliterated or, having no
// counterpart, replaced by "?".
inline constexpr int kConvertedApproximately = 1;
// A byte that is not valid in the source character set became "#" (this code
// wins over kConvertedApproximately).
inline constexpr int kConvertedInvalidBytes = 2;
// ConvertText only: the platform cannot convert between the two character
// sets, so the text was copied with every byte of 0x80 or above replaced.
inline constexpr int kCopiedAsAscii = 3;
// ConvertCharset: the platform knows no conversion between the two (-1), or
// memory ran out (-2). ConvertText: memory ran out (-1).
inline constexpr int kNoConversion = -1;
inline constexpr int kConversionOutOfMemory = -2;

// The character set of the current locale (its codeset), taking the C and
// POSIX locales as UTF-8; the value of the environment variable CHARSET when
// the platform reports none; "US-ASCII" when that is unset too. Never null;
// the caller does not own the text.
const char* LocalCharset();

// Converts length bytes from the character set `from` to `to`, in two steps:
// from `from` to UTF-8, where every invalid input byte becomes "#"; then,
// unless `to` is spelt "UTF-8" (in any letter case), from UTF-8 to `to` with
// transliteration, where a character without counterpart becomes "?" (a run
// of further non-ASCII characters right after it is dropped with it). Returns
// one of the codes above; *out is replaced only on a code of 0 or more.
// Converters are opened once per pair of names and reused for the whole run.
// With replaced, *replaced is then the number of input bytes that became
// "#".
int ConvertCharset(const char* from, const char* to, std::string_view input, std::string* out,
                   size_t* replaced = nullptr);

// ConvertCharset on a NUL-terminated text (a NUL byte ends it). When no
// conversion exists between the two character sets, copies the text with
// every byte of 0x80 or above replaced by `replacement` and returns
// kCopiedAsAscii. Returns -1, leaving *out alone, only when memory ran out.
// With replaced, *replaced is then the number of bytes that became "#" (as
// ConvertCharset counts them) or, in the copy, `replacement`.
int ConvertText(const char* from, const char* to, const char* text, std::string* out,
                char replacement, size_t* replaced = nullptr);

#endif  // TAGSMITH_COMMON_CHARSET_H_
