// The entries a ReplayGain run stores, as patterns in their order and
// formats, for tests of either version.
#ifndef TAGSMITH_TESTS_SUPPORT_REPLAYGAIN_ENTRIES_H_
#define TAGSMITH_TESTS_SUPPORT_REPLAYGAIN_ENTRIES_H_

#include <string>
#include <vector>

// ReplayGain 1.0: reference, track gain and peak, album gain and peak.
extern const std::vector<std::string> kReplayGain1Entries;
// ReplayGain 2.0: reference, track gain, peak and range, album gain, peak and
// range.
extern const std::vector<std::string> kReplayGain2Entries;

// Whether each entry matches the pattern at its place, and there are as many
// entries as patterns.
bool MatchesEntries(const std::vector<std::string>& entries,
                    const std::vector<std::string>& patterns);

// Whether the last entries match the patterns.
bool EndsWithEntries(const std::vector<std::string>& entries,
                     const std::vector<std::string>& patterns);

#endif  // TAGSMITH_TESTS_SUPPORT_REPLAYGAIN_ENTRIES_H_
