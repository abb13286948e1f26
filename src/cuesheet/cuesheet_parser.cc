#include "cuesheet/cuesheet_parser.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "common/c_locale.h"
#include "common/fatal_error.h"

namespace {

// One read takes at most this many bytes minus one, the newline included.
constexpr size_t kLineBufferSize = kMaxCueLineLength + 2;

// The UTF-8 byte order mark that some editors put before the first line.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// A CD frame (1/75 s) at 44.1 kHz.
constexpr uint64_t kSamplesPerCdFrame = 588;

// The block stores its track count in 8 bits; the lead-out takes one.
constexpr uint32_t kMaxTracks = 254;
// And the index count of a track in 8 bits.
constexpr uint32_t kMaxIndexPoints = 255;

using CueSheet = FLAC__StreamMetadata_CueSheet;
using CueTrack = FLAC__StreamMetadata_CueSheet_Track;

struct ParserState {
  FLAC__StreamMetadata* object = nullptr;
  uint32_t sample_rate = 0;
  bool is_cdda = false;
  uint64_t lead_out_offset = 0;

  int64_t track_number = -1;  // of the last TRACK command, -1 before the first
  int64_t index_number = -1;  // of the last INDEX since TRACK, FLAGS or ISRC
  bool catalog_seen = false;
  bool flags_seen = false;  // for the current track
  bool isrc_seen = false;   // for the current track
  bool forced_lead_out = false;
  uint32_t forced_lead_out_number = 0;

  CueSheet& sheet() { return object->data.cue_sheet; }
  CueTrack* last_track() {
    return sheet().num_tracks == 0 ? nullptr : &sheet().tracks[sheet().num_tracks - 1];
  }
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char ToUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Command words are ASCII; the locale's case rules (a Turkish dotless i) must
// not change which command a line holds.
bool EqualsIgnoringCase(const char* text, const char* word) {
  for (; *text != '\0' && *word != '\0'; ++text, ++word) {
    if (ToUpperAscii(*text) != ToUpperAscii(*word)) return false;
  }
  return *text == *word;
}

// One or more digits and nothing else, no larger than `max`.
bool ParseDecimal(const char* text, uint64_t max, uint64_t* value) {
  if (*text == '\0') return false;
  uint64_t result = 0;
  for (; *text != '\0'; ++text) {
    if (!IsDigit(*text)) return false;
    const auto digit = static_cast<uint64_t>(*text - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

bool ParseDecimal32(const char* text, uint32_t* value) {
  uint64_t wide = 0;
  if (!ParseDecimal(text, std::numeric_limits<uint32_t>::max(), &wide)) return false;
  *value = static_cast<uint32_t>(wide);
  return true;
}

bool ParseDecimal64(const char* text, uint64_t* value) {
  return ParseDecimal(text, std::numeric_limits<uint64_t>::max(), value);
}

// Reads the leading digits of *text into *value, advancing *text. False when
// there are none or they overflow 64 bits.
bool ScanDigits(const char** text, uint64_t* value) {
  const char* start = *text;
  uint64_t result = 0;
  const char* p = start;
  for (; IsDigit(*p); ++p) {
    const auto digit = static_cast<uint64_t>(*p - '0');
    if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    result = result * 10 + digit;
  }
  if (p == start) return false;
  *text = p;
  *value = result;
  return true;
}

// a * b + c without overflow, or false.
bool MultiplyAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t* result) {
  uint64_t product = 0;
  return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, result);
}

// Cue sheet files always write the seconds with '.', whatever the locale of
// the program that wrote them, so they are read in the "C" locale.
double StrtodC(const char* text, char** end) {
  const locale_t c_locale = CLocale();
  if (c_locale == static_cast<locale_t>(0)) FatalError("out of memory allocating locale");
  return strtod_l(text, end, c_locale);
}

enum class FormMatch { kNo, kYes, kTooLarge };

// MM:SS:FF: minutes of any length, seconds up to 59, frames up to 74.
FormMatch MatchMinutesSecondsFrames(const char* field, uint32_t rate, uint64_t* sample) {
  const char* p = field;
  uint64_t minutes = 0;
  // Minutes that overflow are still of this form when the rest fits it.
  const bool minutes_fit = ScanDigits(&p, &minutes);
  while (IsDigit(*p)) ++p;
  if (p == field) return FormMatch::kNo;
  unsigned parts[2] = {0, 0};
  for (unsigned& part : parts) {
    if (*p++ != ':') return FormMatch::kNo;
    if (!IsDigit(p[0])) return FormMatch::kNo;
    part = static_cast<unsigned>(p[0] - '0');
    ++p;
    if (IsDigit(p[0])) {
      part = part * 10 + static_cast<unsigned>(p[0] - '0');
      ++p;
    }
  }
  if (*p != '\0' || parts[0] > 59 || parts[1] > 74) return FormMatch::kNo;
  uint64_t seconds_part = 0;
  uint64_t value = 0;
  if (!minutes_fit || !MultiplyAdd(parts[1], rate / 75, 0, &seconds_part) ||
      !MultiplyAdd(parts[0], rate, seconds_part, &seconds_part) ||
      !MultiplyAdd(minutes, 60ull * rate, seconds_part, &value)) {
    return FormMatch::kTooLarge;
  }
  *sample = value;
  return FormMatch::kYes;
}

// M:SS.ss: minutes, then seconds below 60 with an optional fraction.
bool MatchMinutesSeconds(const char* field, uint32_t rate, uint64_t* sample) {
  const char* p = field;
  uint64_t minutes = 0;
  if (!ScanDigits(&p, &minutes) || *p != ':') return false;
  const char* seconds_text = p + 1;
  if (*seconds_text == '\0') return false;
  for (const char* q = seconds_text; *q != '\0'; ++q) {
    if (!IsDigit(*q) && *q != '.') return false;
  }
  char* end = nullptr;
  const double seconds = StrtodC(seconds_text, &end);
  if (*end != '\0' || !(seconds >= 0.0 && seconds < 60.0)) return false;
  const auto seconds_samples = static_cast<uint64_t>(seconds * static_cast<double>(rate));
  uint64_t value = 0;
  if (!MultiplyAdd(minutes, 60ull * rate, seconds_samples, &value) ||
      value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return false;
  }
  *sample = value;
  return true;
}

// Turns an INDEX offset field into a sample number; returns the fault or null.
const char* ParseIndexOffset(const ParserState& s, const char* field, uint64_t* sample) {
  switch (MatchMinutesSecondsFrames(field, s.sample_rate, sample)) {
    case FormMatch::kYes:
      if (s.sample_rate % 75 != 0 && *sample != 0) {
        return "illegal INDEX offset (MM:SS:FF form not allowed if sample rate is not a "
               "multiple of 75)";
      }
      return nullptr;
    case FormMatch::kTooLarge:
      return "illegal INDEX offset";
    case FormMatch::kNo:
      break;
  }
  // A CD sheet that fails the audio-CD rules is stored as not-CD and exported
  // with sample numbers; they must read back on a file of the same format.
  if (ParseDecimal64(field, sample)) return nullptr;
  if (s.is_cdda) return "illegal INDEX offset (not of the form MM:SS:FF)";
  if (MatchMinutesSeconds(field, s.sample_rate, sample)) return nullptr;
  return "illegal INDEX offset";
}

// The rule every track must meet before the next TRACK and at the end.
const char* CheckPreviousTrack(ParserState& s) {
  const CueTrack* track = s.last_track();
  if (track == nullptr) return nullptr;
  if (s.is_cdda) {
    const char* kNoIndex01 = "previous TRACK must specify at least one INDEX 01";
    if (track->num_indices == 0) return kNoIndex01;
    if (track->num_indices == 1 && track->indices[0].number != 1) return kNoIndex01;
    if (track->num_indices == 2 && track->indices[0].number != 1 && track->indices[1].number != 1) {
      return kNoIndex01;
    }
  } else if (track->num_indices == 0) {
    return "previous TRACK must specify at least one INDEX";
  }
  return nullptr;
}

const char* ParseCatalog(ParserState& s, char** cursor) {
  if (s.catalog_seen) return "found multiple CATALOG commands";
  const char* field = NextCueField(cursor, true);
  if (field == nullptr) return "CATALOG is missing catalog number";
  const size_t length = strlen(field);
  if (length > 128) return "CATALOG number is too long";
  if (s.is_cdda) {
    bool digits = length == 13;
    for (size_t i = 0; digits && i < length; ++i) digits = IsDigit(field[i]);
    if (!digits) return "CD-DA CATALOG number must be 13 decimal digits";
  }
  char* catalog = s.sheet().media_catalog_number;
  memcpy(catalog, field, length);
  memset(catalog + length, 0, sizeof s.sheet().media_catalog_number - length);
  s.catalog_seen = true;
  return nullptr;
}

const char* ParseFlags(ParserState& s, char** cursor) {
  if (s.flags_seen) return "found multiple FLAGS commands";
  if (s.track_number < 0 || s.index_number >= 0) {
    return "FLAGS command must come after TRACK but before INDEX";
  }
  while (const char* flag = NextCueField(cursor, false)) {
    if (EqualsIgnoringCase(flag, "PRE")) s.last_track()->pre_emphasis = 1;
  }
  s.flags_seen = true;
  s.index_number = -1;
  return nullptr;
}

const char* ParseIsrc(ParserState& s, char** cursor) {
  if (s.isrc_seen) return "found multiple ISRC commands";
  if (s.track_number < 0 || s.index_number >= 0) {
    return "ISRC command must come after TRACK but before INDEX";
  }
  const char* field = NextCueField(cursor, true);
  if (field == nullptr) return "ISRC is missing ISRC number";
  // Country (2) and registrant (3) letters or digits, year (2) and
  // designation (5) digits; dashes anywhere are only for reading.
  char isrc[12];
  size_t length = 0;
  for (const char* p = field; *p != '\0'; ++p) {
    if (*p == '-') continue;
    if (length == sizeof isrc) return "invalid ISRC number";
    const bool letter_allowed = length < 5;
    if (!IsDigit(*p) && !(letter_allowed && *p >= 'A' && *p <= 'Z')) {
      return "invalid ISRC number";
    }
    isrc[length++] = *p;
  }
  if (length != sizeof isrc) return "invalid ISRC number";
  CueTrack* track = s.last_track();
  memcpy(track->isrc, isrc, sizeof isrc);
  track->isrc[sizeof isrc] = '\0';
  s.isrc_seen = true;
  s.index_number = -1;
  return nullptr;
}

const char* ParseTrack(ParserState& s, char** cursor) {
  if (const char* fault = CheckPreviousTrack(s)) return fault;
  const char* field = NextCueField(cursor, false);
  if (field == nullptr) return "TRACK is missing track number";
  uint32_t number = 0;
  if (!ParseDecimal32(field, &number)) return "TRACK has invalid track number";
  s.track_number = number;
  if (number == 0) return "TRACK number must be greater than 0";
  const CueTrack* previous = s.last_track();
  if (s.is_cdda) {
    if (number > 99) return "CD-DA TRACK number must be between 1 and 99, inclusive";
    if (previous != nullptr && number != previous->number + 1u) {
      return "CD-DA TRACK numbers must be sequential";
    }
  } else {
    if (number == 255) return "TRACK number 255 is reserved for the lead-out";
    if (number > 255) return "TRACK number must be between 1 and 254, inclusive";
  }
  const char* type = NextCueField(cursor, false);
  if (type == nullptr) return "TRACK is missing a track type after the track number";
  // More tracks than the block's 8-bit count can hold would be written as a
  // corrupt block.
  if (s.sheet().num_tracks >= kMaxTracks) return "found more than 254 TRACK commands";
  const uint32_t position = s.sheet().num_tracks;
  if (!FLAC__metadata_object_cuesheet_insert_blank_track(s.object, position)) {
    return "memory allocation error";
  }
  CueTrack& track = s.sheet().tracks[position];
  track.number = static_cast<FLAC__byte>(number);
  track.type = EqualsIgnoringCase(type, "AUDIO") ? 0 : 1;
  s.flags_seen = false;
  s.isrc_seen = false;
  s.index_number = -1;
  return nullptr;
}

const char* ParseIndex(ParserState& s, char** cursor) {
  if (s.track_number < 0) return "found INDEX before any TRACK";
  const char* field = NextCueField(cursor, false);
  if (field == nullptr) return "INDEX is missing index number";
  uint32_t number = 0;
  if (!ParseDecimal32(field, &number)) return "INDEX has invalid index number";
  CueTrack* track = s.last_track();
  if (track->num_indices == 0) {
    if (number > 1) return "first INDEX number of a TRACK must be 0 or 1";
  } else {
    if (number != track->indices[track->num_indices - 1].number + 1u) {
      return "INDEX numbers must be sequential";
    }
    if (s.is_cdda && number > 99) {
      return "CD-DA INDEX number must be between 0 and 99, inclusive";
    }
  }
  // The block stores index numbers and counts in 8 bits.
  if (number > 255 || track->num_indices >= kMaxIndexPoints) {
    return "INDEX has invalid index number";
  }
  const char* offset_field = NextCueField(cursor, false);
  if (offset_field == nullptr) return "INDEX is missing an offset after the index number";
  uint64_t sample = 0;
  if (const char* fault = ParseIndexOffset(s, offset_field, &sample)) return fault;
  // A point past the end of the audio would leave the lead-out before its track.
  if (s.lead_out_offset != 0 && sample > s.lead_out_offset) return "illegal INDEX offset";

  if (s.is_cdda) {
    const char* kNotIncreasing = "CD-DA INDEX offsets must increase in time";
    if (s.sheet().num_tracks == 1 && track->num_indices == 0 && sample != 0) {
      return "first INDEX of first TRACK must have an offset of 00:00:00";
    }
    if (track->num_indices > 0 &&
        sample <= track->offset + track->indices[track->num_indices - 1].offset) {
      return kNotIncreasing;
    }
    if (s.sheet().num_tracks > 1) {
      const CueTrack& previous = s.sheet().tracks[s.sheet().num_tracks - 2];
      if (sample <= previous.offset + previous.indices[previous.num_indices - 1].offset) {
        return kNotIncreasing;
      }
    }
  }
  if (track->num_indices == 0) track->offset = sample;
  // Index offsets are stored relative to the track and cannot go below it.
  if (sample < track->offset) return "illegal INDEX offset";

  const uint32_t track_position = s.sheet().num_tracks - 1;
  const uint32_t position = track->num_indices;
  if (!FLAC__metadata_object_cuesheet_track_insert_blank_index(s.object, track_position,
                                                               position)) {
    return "memory allocation error";
  }
  track = s.last_track();  // the insertion may have moved the tracks
  track->indices[position].offset = sample - track->offset;
  track->indices[position].number = static_cast<FLAC__byte>(number);
  s.index_number = number;
  return nullptr;
}

const char* ParseRem(ParserState& s, char** cursor) {
  const char* word = NextCueField(cursor, false);
  if (word == nullptr) return nullptr;
  if (strcmp(word, "FLAC__lead-in") == 0) {
    const char* field = NextCueField(cursor, false);
    if (field == nullptr) return "FLAC__lead-in is missing offset";
    uint64_t lead_in = 0;
    if (!ParseDecimal64(field, &lead_in)) return "illegal FLAC__lead-in offset";
    if (s.is_cdda && lead_in % kSamplesPerCdFrame != 0) {
      return "illegal CD-DA FLAC__lead-in offset, must be even multiple of 588 samples";
    }
    s.sheet().lead_in = lead_in;
  } else if (strcmp(word, "FLAC__lead-out") == 0) {
    if (s.forced_lead_out) return "multiple FLAC__lead-out commands";
    const char* number_field = NextCueField(cursor, false);
    if (number_field == nullptr) return "FLAC__lead-out is missing track number";
    uint32_t number = 0;
    if (!ParseDecimal32(number_field, &number)) return "illegal FLAC__lead-out track number";
    const char* offset_field = NextCueField(cursor, false);
    if (offset_field == nullptr) return "FLAC__lead-out is missing offset";
    uint64_t offset = 0;
    if (!ParseDecimal64(offset_field, &offset)) return "illegal FLAC__lead-out offset";
    if (offset != s.lead_out_offset) {
      return "FLAC__lead-out offset does not match end-of-stream offset";
    }
    s.forced_lead_out = true;
    s.forced_lead_out_number = number;
  }
  return nullptr;  // any other REM is a comment
}

const char* ParseLine(ParserState& s, char* line) {
  char* cursor = line;
  const char* command = NextCueField(&cursor, false);
  if (command == nullptr) return nullptr;
  if (EqualsIgnoringCase(command, "CATALOG")) return ParseCatalog(s, &cursor);
  if (EqualsIgnoringCase(command, "FLAGS")) return ParseFlags(s, &cursor);
  if (EqualsIgnoringCase(command, "INDEX")) return ParseIndex(s, &cursor);
  if (EqualsIgnoringCase(command, "ISRC")) return ParseIsrc(s, &cursor);
  if (EqualsIgnoringCase(command, "TRACK")) return ParseTrack(s, &cursor);
  if (EqualsIgnoringCase(command, "REM")) return ParseRem(s, &cursor);
  return nullptr;  // FILE, TITLE, PERFORMER, PREGAP, ...: not stored
}

const char* FinishSheet(ParserState& s) {
  if (s.sheet().num_tracks == 0) return "there must be at least one TRACK command";
  if (const char* fault = CheckPreviousTrack(s)) return fault;
  const uint32_t position = s.sheet().num_tracks;
  if (!FLAC__metadata_object_cuesheet_insert_blank_track(s.object, position)) {
    return "memory allocation error";
  }
  CueTrack& lead_out = s.sheet().tracks[position];
  // A forced lead-out offset has been checked to equal lead_out_offset.
  lead_out.offset = s.lead_out_offset;
  if (s.forced_lead_out) {
    lead_out.number = static_cast<FLAC__byte>(s.forced_lead_out_number & 0xff);
  } else {
    lead_out.number = s.is_cdda ? 170 : 255;
  }
  return nullptr;
}

// Reads one line, its newline included, of at most size - 1 bytes, and
// terminates it. Returns the number of bytes read: 0 at the end of the input
// or on a read error, when the bytes of an unfinished line are dropped and
// errno holds the error.
size_t ReadLine(FILE* in, char* buffer, size_t size) {
  size_t length = 0;
  while (length + 1 < size) {
    const int c = getc(in);
    if (c == EOF) {
      if (ferror(in)) length = 0;
      break;
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length;
}

// Whether the parser skips the line whole: a command it does not store
// (FILE, TITLE, PERFORMER, ...) or a REM other than the two it reads. Such a
// line may be of any length.
bool IsSkippedLine(const char* line) {
  std::string copy(line);
  char* cursor = copy.data();
  const char* command = NextCueField(&cursor, false);
  if (command == nullptr) return true;
  for (const char* stored : {"CATALOG", "FLAGS", "INDEX", "ISRC", "TRACK"}) {
    if (EqualsIgnoringCase(command, stored)) return false;
  }
  if (!EqualsIgnoringCase(command, "REM")) return true;
  const char* word = NextCueField(&cursor, false);
  return word == nullptr ||
         (strcmp(word, "FLAC__lead-in") != 0 && strcmp(word, "FLAC__lead-out") != 0);
}

// Reads past the rest of the line, its newline included.
void SkipRestOfLine(FILE* in) {
  int c;
  do {
    c = getc(in);
  } while (c != EOF && c != '\n');
}

// A cue sheet saved as UTF-16 (some editors on other systems do): its
// byte-order mark, or the NUL bytes in front of or after each ASCII
// character.
bool StartsUtf16(const char* line, size_t length) {
  return length >= 2 &&
         ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF'));
}

}  // namespace

bool IsCueFieldDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char* NextCueField(char** cursor, bool allow_quotes) {
  char* p = *cursor;
  if (p == nullptr) return nullptr;
  while (*p != '\0' && IsCueFieldDelimiter(*p)) ++p;
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  if (allow_quotes && *p == '"') {
    char* closing = strchr(p + 1, '"');
    if (closing == nullptr) {
      *cursor = nullptr;
      return nullptr;
    }
    *closing = '\0';
    *cursor = closing + 1;
    return p + 1;
  }
  char* field = p;
  while (*p != '\0' && !IsCueFieldDelimiter(*p)) ++p;
  if (*p == '\0') {
    *cursor = nullptr;
  } else {
    *p = '\0';
    *cursor = p + 1;
  }
  return field;
}

bool ParseCuesheet(FILE* in, const char** error_message, uint32_t* last_line_read,
                   FLAC__StreamMetadata* cuesheet, uint32_t sample_rate, bool is_cdda,
                   uint64_t lead_out_offset) {
  if (is_cdda && sample_rate != 44100) {
    *error_message = "CD-DA cuesheet only allowed with 44.1kHz sample rate";
    return false;
  }
  ParserState s;
  s.object = cuesheet;
  s.sample_rate = sample_rate;
  s.is_cdda = is_cdda;
  s.lead_out_offset = lead_out_offset;
  s.sheet().lead_in = is_cdda ? 2 * 44100 : 0;
  s.sheet().is_cd = is_cdda;

  char line[kLineBufferSize];
  size_t length = 0;
  while ((length = ReadLine(in, line, sizeof line)) > 0) {
    ++*last_line_read;
    if (*last_line_read == 1 && StartsUtf16(line, length)) {
      *error_message = "the cue sheet is UTF-16 text; only UTF-8 (or ASCII) cue sheets are read";
      return false;
    }
    if (memchr(line, '\0', length) != nullptr) {
      *error_message =
          "line holds NUL bytes, as UTF-16 text does; only UTF-8 (or ASCII) cue sheets are read";
      return false;
    }
    char* text = line;
    constexpr size_t kMarkLength = sizeof kByteOrderMark - 1;
    if (*last_line_read == 1 && length >= kMarkLength &&
        memcmp(text, kByteOrderMark, kMarkLength) == 0) {
      text += kMarkLength;
    }
    if (length == sizeof line - 1 && line[length - 1] != '\n') {
      // A title or a file name may be long; a line that is read must fit.
      if (!IsSkippedLine(text)) {
        *error_message = "line too long";
        return false;
      }
      SkipRestOfLine(in);
      continue;
    }
    if (const char* fault = ParseLine(s, text)) {
      *error_message = fault;
      return false;
    }
  }
  const int read_errno = errno;  // the read's error, if it failed
  const char* fault = FinishSheet(s);
  if (fault == nullptr && ferror(in)) fault = "read error";
  if (ferror(in)) errno = read_errno;  // for the caller to say why
  if (fault != nullptr) {
    *error_message = fault;
    return false;
  }
  return true;
}
