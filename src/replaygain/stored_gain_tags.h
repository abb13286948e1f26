// Whether an album's files already carry the ReplayGain tags that
// --skip-tagged lets stand: read from each file's comments alone, with no
// file access, so that the rule can be checked on its own.
#ifndef TAGSMITH_REPLAYGAIN_STORED_GAIN_TAGS_H_
#define TAGSMITH_REPLAYGAIN_STORED_GAIN_TAGS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// What one file carries of the tags of one ReplayGain version.
struct StoredGainTags {
  enum Verdict {
    kNone,        // none of them (perhaps those of the other version)
    kIncomplete,  // some but not all, or one twice
    kUnwritten,   // a value not in the form this program writes it
    kComplete,
  };
  Verdict verdict = kNone;
  // When complete: the album's gain and peak as stored.
  std::string album_gain;
  std::string album_peak;
};

// The file's comments ("NAME=value" each, names in any letter case) against
// the tags this program writes for ReplayGain 2.0 (r128) or 1.0: the
// reference loudness ("-18.00 LUFS"; "89.0 dB"), the track's and the album's
// gain ("-7.25 dB"; "+4.10 dB", the sign always there) and peak (six
// decimals; eight), and for 2.0 their loudness ranges ("5.31 dB"). A file
// whose reference loudness is the other version's has none of them.
StoredGainTags ReadStoredGainTags(const std::vector<std::string>& comments, bool r128);

// Why an album is analysed again, or that it is skipped.
enum class SkipVerdict {
  kSkip,          // every file complete, with one album gain and peak
  kUntagged,      // no file has any of the tags: analysed, but not again
  kIncomplete,    // a file lacks a tag (or has one twice)
  kUnwritten,     // a value this program would not have written
  kAlbumDiffers,  // the files' album gains or peaks differ
};
// The first that applies, in the order above from kUntagged on; kSkip only
// for an album of at least one file.
SkipVerdict AlbumSkipVerdict(const std::vector<StoredGainTags>& files);

// The albums of a --skip-tagged run by verdict, indexed by SkipVerdict.
using SkipCounts = std::array<size_t, 5>;

// The line that ends a --skip-tagged run, newline included: "<skipped> of
// <albums> albums skipped: their files have ReplayGain <version> tags
// already", then, when albums with some of the tags were analysed again,
// "; <n> analysed again: " and the count of each reason that occurred:
// "<n> lacking a tag", "<n> with a value tagsmith does not write", "<n> whose
// files differ in album gain or peak".
std::string SkipCountLine(const SkipCounts& counts, bool r128);

#endif  // TAGSMITH_REPLAYGAIN_STORED_GAIN_TAGS_H_
