// The names of the tags ReplayGain stores, for the operations that write,
// read and remove them. ReplayGain 1.0 stores the first five; 2.0 adds the
// loudness ranges.
#ifndef TAGSMITH_COMMON_REPLAYGAIN_TAG_NAMES_H_
#define TAGSMITH_COMMON_REPLAYGAIN_TAG_NAMES_H_

#include <cstddef>
#include <iterator>

enum class ReplayGainTag {
  kReference,
  kTrackGain,
  kTrackPeak,
  kAlbumGain,
  kAlbumPeak,
  kTrackRange,
  kAlbumRange,
};

// In the order of ReplayGainTag.
inline constexpr const char* kReplayGainTagNames[] = {
    "REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
    "REPLAYGAIN_ALBUM_GAIN",         "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_TRACK_RANGE",
    "REPLAYGAIN_ALBUM_RANGE",
};
inline constexpr size_t kReplayGainTags = std::size(kReplayGainTagNames);
inline constexpr size_t kReplayGain1Tags = static_cast<size_t>(ReplayGainTag::kAlbumPeak) + 1;
static_assert(kReplayGainTags == static_cast<size_t>(ReplayGainTag::kAlbumRange) + 1);

constexpr const char* ReplayGainTagName(ReplayGainTag tag) {
  return kReplayGainTagNames[static_cast<size_t>(tag)];
}

#endif  // TAGSMITH_COMMON_REPLAYGAIN_TAG_NAMES_H_
