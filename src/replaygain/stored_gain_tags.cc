/*
 * Decides whether an album's stored ReplayGain tags can stand, in three stages: a file's comments
 * are reduced to a verdict, an album's file verdicts to one, and the tally of those to a closing
 * line. ReadStoredGainTags matches names, counts repeats and then tests the exact text of the
 * values; AlbumSkipVerdict compares album values only once every file is complete. The r128 flag
 * has to be the same throughout a run, since it picks the tag set, the reference text and the
 * number formats.
 */
#include "replaygain/stored_gain_tags.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "common/replaygain_tag_names.h"

namespace {

using enum ReplayGainTag;

size_t Index(ReplayGainTag tag) {
  return static_cast<size_t>(tag);
}

constexpr char kReference1[] = "89.0 dB";
constexpr char kReference2[] = "-18.00 LUFS";

// Whether text is a number as printf's "%.<decimals>f" prints one: an
// optional sign (required when sign is '+', none allowed when it is 0),
// digits, a point and exactly `decimals` digits, then unit.
bool IsFixedPoint(const std::string& text, char sign, size_t decimals, const char* unit) {
  size_t at = 0;
  if (sign == '+') {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
    ++at;
  } else if (sign == '-' && !text.empty() && text[0] == '-') {
    ++at;
  }
  // At least one digit must come before the point: "+.00 dB" fails because at has not moved past
  // integer.
  const size_t integer = at;
  while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == integer || at >= text.size() || text[at] != '.') return false;
  const size_t fraction = ++at;
  while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) ++at;
  // The comparison takes in all remaining text, so a missing unit or a trailing space fails. In
  // "-7.25 dB" fraction is 3 and at stops at 5, which gives two decimals and leaves " dB".
  return at - fraction == decimals && text.compare(at, std::string::npos, unit) == 0;
}

// The versions differ in more than the reference: a 2.0 gain has a sign only when negative and a
// 1.0 gain must have one, so "+1.00 dB" passes for 1.0 and fails for 2.0.
bool IsWritten(ReplayGainTag tag, const std::string& value, bool r128) {
  switch (tag) {
    case kReference:
      return value == (r128 ? kReference2 : kReference1);
    case kTrackGain:
    case kAlbumGain:
      return IsFixedPoint(value, r128 ? '-' : '+', 2, " dB");
    case kTrackPeak:
    case kAlbumPeak:
      return IsFixedPoint(value, 0, r128 ? 6 : 8, "");
    case kTrackRange:
    case kAlbumRange:
      return IsFixedPoint(value, 0, 2, " dB");
  }
  return false;
}

}  // namespace

StoredGainTags ReadStoredGainTags(const std::vector<std::string>& comments, bool r128) {
  // For 1.0 the loops stop before the range tags, so a range comment neither counts as present nor
  // makes a file incomplete.
  const size_t tags = r128 ? kReplayGainTags : kReplayGain1Tags;
  std::string values[kReplayGainTags];
  unsigned seen[kReplayGainTags] = {};
  for (const std::string& comment : comments) {
    const size_t equals = comment.find('=');
    if (equals == std::string::npos) continue;
    for (size_t t = 0; t < tags; ++t) {
      // The equal length rules out a name that is only a prefix of another. Only the first '='
      // splits the comment, so a value may contain more of them.
      if (equals == strlen(kReplayGainTagNames[t]) &&
          strncasecmp(comment.c_str(), kReplayGainTagNames[t], equals) == 0) {
        ++seen[t];
        // A repeated tag leaves its last value here, but the count in seen turns the file away
        // before the value is tested.
        values[t] = comment.substr(equals + 1);
      }
    }
  }
  StoredGainTags stored;
  // Checked before counting, because the other tag names are shared by both versions and would
  // otherwise make the file look tagged. A repeated reference does not take this way out and ends
  // as kIncomplete.
  if (seen[Index(kReference)] == 1 &&
      values[Index(kReference)] == (r128 ? kReference1 : kReference2)) {
    return stored;  // the other version's tags
  }
  size_t present = 0;
  bool once = true;
  for (size_t t = 0; t < tags; ++t) {
    if (seen[t] > 0) ++present;
    if (seen[t] > 1) once = false;
  }
  if (present == 0) return stored;
  if (present < tags || !once) {
    stored.verdict = StoredGainTags::kIncomplete;
    return stored;
  }
  // All tags are present exactly once from here on, so no empty default in values is mistaken for
  // a stored one.
  for (size_t t = 0; t < tags; ++t) {
    if (!IsWritten(static_cast<ReplayGainTag>(t), values[t], r128)) {
      stored.verdict = StoredGainTags::kUnwritten;
      return stored;
    }
  }
  stored.verdict = StoredGainTags::kComplete;
  stored.album_gain = values[Index(kAlbumGain)];
  stored.album_peak = values[Index(kAlbumPeak)];
  return stored;
}

SkipVerdict AlbumSkipVerdict(const std::vector<StoredGainTags>& files) {
  bool any = false, all = true, unwritten = false;
  for (const StoredGainTags& file : files) {
    if (file.verdict != StoredGainTags::kNone) any = true;
    if (file.verdict != StoredGainTags::kComplete) all = false;
    if (file.verdict == StoredGainTags::kUnwritten) unwritten = true;
  }
  if (!any) return SkipVerdict::kUntagged;
  // Tested before completeness, so one unwritten file decides the verdict even if another file
  // lacks tags.
  if (unwritten) return SkipVerdict::kUnwritten;
  if (!all) return SkipVerdict::kIncomplete;
  // files[0] exists, since an empty album has returned as kUntagged. The texts are compared, not
  // the numbers: "0.00 dB" and "-0.00 dB" count as different.
  for (const StoredGainTags& file : files) {
    if (file.album_gain != files[0].album_gain || file.album_peak != files[0].album_peak) {
      return SkipVerdict::kAlbumDiffers;
    }
  }
  return SkipVerdict::kSkip;
}

std::string SkipCountLine(const SkipCounts& counts, bool r128) {
  size_t albums = 0;
  // The total includes untagged albums, while the reasons below leave them out. Counts {0, 1, 2,
  // 0, 1} thus give 4 albums but only 3 analysed again.
  for (size_t count : counts) albums += count;
  std::string line = std::to_string(counts[static_cast<size_t>(SkipVerdict::kSkip)]) + " of " +
                     std::to_string(albums) + " albums skipped: their files have ReplayGain " +
                     (r128 ? "2.0" : "1.0") + " tags already";
  static const struct {
    SkipVerdict verdict;
    const char* words;
  } kReasons[] = {
      {SkipVerdict::kIncomplete, " lacking a tag"},
      {SkipVerdict::kUnwritten, " with a value tagsmith does not write"},
      {SkipVerdict::kAlbumDiffers, " whose files differ in album gain or peak"},
  };
  size_t again = 0;
  std::string reasons;
  for (const auto& reason : kReasons) {
    const size_t n = counts[static_cast<size_t>(reason.verdict)];
    if (n == 0) continue;
    again += n;
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(n) + reason.words;
  }
  if (again > 0) line += "; " + std::to_string(again) + " analysed again: " + reasons;
  return line + "\n";
}
