/*
 * Holds the expected entries as regular expressions and compares them with real ones by position,
 * so a missing, extra or reordered entry is a mismatch.
 */
#include "support/replaygain_entries.h"

#include <regex>

namespace {
// Allows a minus but no plus: "-3.20 dB" matches, "+3.20 dB" does not.
const std::string kGain = "-?[0-9]+\\.[0-9]{2} dB";
const std::string kPeak = "[0-9]+\\.[0-9]{6}";
}  // namespace

// Unlike kGain, the gains here need an explicit sign, and a peak has one digit before the point
// and eight after.
const std::vector<std::string> kReplayGain1Entries = {
    "REPLAYGAIN_REFERENCE_LOUDNESS=89\\.0 dB", "REPLAYGAIN_TRACK_GAIN=[+-][0-9]+\\.[0-9]{2} dB",
    "REPLAYGAIN_TRACK_PEAK=[0-9]\\.[0-9]{8}",  "REPLAYGAIN_ALBUM_GAIN=[+-][0-9]+\\.[0-9]{2} dB",
    "REPLAYGAIN_ALBUM_PEAK=[0-9]\\.[0-9]{8}",
};

const std::vector<std::string> kReplayGain2Entries = {
    "REPLAYGAIN_REFERENCE_LOUDNESS=-18\\.00 LUFS",
    "REPLAYGAIN_TRACK_GAIN=" + kGain,
    "REPLAYGAIN_TRACK_PEAK=" + kPeak,
    "REPLAYGAIN_TRACK_RANGE=" + kGain,
    "REPLAYGAIN_ALBUM_GAIN=" + kGain,
    "REPLAYGAIN_ALBUM_PEAK=" + kPeak,
    "REPLAYGAIN_ALBUM_RANGE=" + kGain,
};

bool MatchesEntries(const std::vector<std::string>& entries,
                    const std::vector<std::string>& patterns) {
  if (entries.size() != patterns.size()) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    // regex_match must cover the whole entry, so trailing text fails.
    if (!std::regex_match(entries[i], std::regex(patterns[i]))) return false;
  }
  return true;
}

bool EndsWithEntries(const std::vector<std::string>& entries,
                     const std::vector<std::string>& patterns) {
  // The size check comes first because the iterator arithmetic needs it: with 9 entries and 7
  // patterns, entries 2 to 8 are compared.
  return entries.size() >= patterns.size() &&
         MatchesEntries(std::vector<std::string>(entries.end() - patterns.size(), entries.end()),
                        patterns);
}
