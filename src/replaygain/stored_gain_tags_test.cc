/*
 * Checks the verdicts for single files, the verdicts for albums and the closing count line, all on
 * comments held in memory. Two complete comment sets, one per ReplayGain version, serve as the
 * base; With alters one entry of a copy, so a failing case points to a single rule. The second
 * test builds its album inputs from a parsed complete file and from results whose verdict is set
 * by hand.
 */
#include "replaygain/stored_gain_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Comments = std::vector<std::string>;

// The order matters, as cases replace entries by index. The values sit at edges the rules must
// accept: a negative zero gain, a peak above 1, a zero peak and names in mixed case.
const Comments kVersion2 = {
    "REPLAYGAIN_REFERENCE_LOUDNESS=-18.00 LUFS",
    "REPLAYGAIN_TRACK_GAIN=-0.00 dB",
    "REPLAYGAIN_TRACK_PEAK=1.012345",
    "REPLAYGAIN_TRACK_RANGE=5.31 dB",
    "replaygain_album_gain=12.50 dB",
    "REPLAYGAIN_ALBUM_PEAK=0.000000",
    "Replaygain_Album_Range=0.00 dB",
    "TITLE=x",
};
// Five tags without ranges make a complete 1.0 set, and even a zero gain carries its sign.
const Comments kVersion1 = {
    "REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB", "REPLAYGAIN_TRACK_GAIN=+0.00 dB",
    "REPLAYGAIN_TRACK_PEAK=0.50000000",      "REPLAYGAIN_ALBUM_GAIN=-12.25 dB",
    "REPLAYGAIN_ALBUM_PEAK=1.00000000",
};

// The set is taken by value, so the shared constants stay unchanged. An index at or past the end
// appends: index 8 on the eight entries of kVersion2 adds a second track gain instead of replacing
// the first.
Comments With(Comments comments, size_t index, const std::string& entry) {
  if (index < comments.size()) {
    comments[index] = entry;
  } else {
    comments.push_back(entry);
  }
  return comments;
}

TEST(StoredGainTagsTest, CompleteOnlyAsThisProgramWritesThem) {
  const struct {
    const char* name;
    Comments comments;
    bool r128;
    StoredGainTags::Verdict verdict;
  } kCases[] = {
      {"2.0", kVersion2, true, StoredGainTags::kComplete},
      {"1.0", kVersion1, false, StoredGainTags::kComplete},
      {"1.0 asked, 2.0 there", kVersion2, false, StoredGainTags::kNone},
      {"2.0 asked, 1.0 there", kVersion1, true, StoredGainTags::kNone},
      {"nothing", {"TITLE=x"}, true, StoredGainTags::kNone},
      {"2.0 without reference", With(kVersion2, 0, "X=y"), true, StoredGainTags::kIncomplete},
      {"2.0 gain twice", With(kVersion2, 8, "REPLAYGAIN_TRACK_GAIN=-0.00 dB"), true,
       StoredGainTags::kIncomplete},
      {"2.0 gain with a plus", With(kVersion2, 1, "REPLAYGAIN_TRACK_GAIN=+1.00 dB"), true,
       StoredGainTags::kUnwritten},
      {"2.0 gain of one decimal", With(kVersion2, 1, "REPLAYGAIN_TRACK_GAIN=-1.0 dB"), true,
       StoredGainTags::kUnwritten},
      {"2.0 gain without unit", With(kVersion2, 1, "REPLAYGAIN_TRACK_GAIN=-1.00"), true,
       StoredGainTags::kUnwritten},
      {"2.0 negative range", With(kVersion2, 3, "REPLAYGAIN_TRACK_RANGE=-5.31 dB"), true,
       StoredGainTags::kUnwritten},
      {"2.0 other reference", With(kVersion2, 0, "REPLAYGAIN_REFERENCE_LOUDNESS=-23.00 LUFS"), true,
       StoredGainTags::kUnwritten},
      {"2.0 peak of eight decimals", With(kVersion2, 2, "REPLAYGAIN_TRACK_PEAK=1.01234500"), true,
       StoredGainTags::kUnwritten},
      {"1.0 gain of no digit", With(kVersion1, 1, "REPLAYGAIN_TRACK_GAIN=+.00 dB"), false,
       StoredGainTags::kUnwritten},
      {"1.0 peak with a sign", With(kVersion1, 2, "REPLAYGAIN_TRACK_PEAK=-0.50000000"), false,
       StoredGainTags::kUnwritten},
      {"1.0 peak trailing space", With(kVersion1, 4, "REPLAYGAIN_ALBUM_PEAK=1.00000000 "), false,
       StoredGainTags::kUnwritten},
  };
  // The case name is printed on a mismatch, as the verdicts alone would not tell which row failed.
  for (const auto& c : kCases) {
    const StoredGainTags stored = ReadStoredGainTags(c.comments, c.r128);
    EXPECT_EQ(stored.verdict, c.verdict) << c.name;
  }
  // The album gain comes from the entry with a lower-case name, which shows that the case of a
  // name does not affect the value taken.
  const StoredGainTags stored = ReadStoredGainTags(kVersion2, true);
  EXPECT_EQ(stored.album_gain, "12.50 dB");
  EXPECT_EQ(stored.album_peak, "0.000000");
}

TEST(StoredGainTagsTest, AlbumVerdictAndCountLine) {
  const StoredGainTags none, complete = ReadStoredGainTags(kVersion2, true);
  StoredGainTags other = complete;
  // One step in the last decimal is enough to make the album's files disagree, because the stored
  // texts must match exactly.
  other.album_peak = "0.000001";
  StoredGainTags incomplete, unwritten;
  // Only the verdict is set: the album values stay empty, and AlbumSkipVerdict returns before it
  // would compare them.
  incomplete.verdict = StoredGainTags::kIncomplete;
  unwritten.verdict = StoredGainTags::kUnwritten;
  EXPECT_EQ(AlbumSkipVerdict({complete, complete}), SkipVerdict::kSkip);
  EXPECT_EQ(AlbumSkipVerdict({}), SkipVerdict::kUntagged);
  EXPECT_EQ(AlbumSkipVerdict({none, none}), SkipVerdict::kUntagged);
  EXPECT_EQ(AlbumSkipVerdict({complete, none}), SkipVerdict::kIncomplete);
  // Pins the precedence: an unwritten value wins over an incomplete file.
  EXPECT_EQ(AlbumSkipVerdict({incomplete, unwritten}), SkipVerdict::kUnwritten);
  EXPECT_EQ(AlbumSkipVerdict({complete, other}), SkipVerdict::kAlbumDiffers);

  // The 17 untagged albums raise the total to 20 but are not reported as analysed again, so the
  // line ends without a list of reasons.
  EXPECT_EQ(SkipCountLine({3, 17, 0, 0, 0}, true),
            "3 of 20 albums skipped: their files have ReplayGain 2.0 tags already\n");
  // A reason with a count of zero is left out, and the comma appears only between reasons that
  // occurred.
  EXPECT_EQ(SkipCountLine({0, 1, 2, 0, 1}, false),
            "0 of 4 albums skipped: their files have ReplayGain 1.0 tags already; 3 analysed "
            "again: 2 lacking a tag, 1 whose files differ in album gain or peak\n");
}

}  // namespace
