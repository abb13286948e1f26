// The gating of ITU-R BS.1770 and EBU Tech 3342 over block energies (the
// weighted mean square of a block's K-weighted samples), exact over the
// blocks themselves: of one track, or of all the tracks of an album
// together.
#ifndef TAGSMITH_REPLAYGAIN_LOUDNESS_GATE_H_
#define TAGSMITH_REPLAYGAIN_LOUDNESS_GATE_H_

#include <span>
#include <vector>

// The absolute gate, -70 LUFS, as a block energy: blocks below it are not
// measured at all.
double AbsoluteGateEnergy();

// LUFS of an energy: -0.691 + 10 log10(energy); -HUGE_VAL for 0.
double EnergyLoudness(double energy);

// Block energies at or above the absolute gate, one list per track, each in
// stream order. The sums run over the lists in their order, so the values
// depend on the tracks' order only, never on when each was measured.
using BlockLists = std::span<const std::vector<double>>;

// The integrated loudness (BS.1770: the relative gate 10 LU below the mean
// of all blocks, then the mean of the blocks that pass), in LUFS; -HUGE_VAL
// when there are no blocks.
double GatedLoudness(BlockLists tracks);
inline double GatedLoudness(const std::vector<double>& blocks) {
  return GatedLoudness(BlockLists(&blocks, 1));
}

// The loudness range of short-term (3 s) energies (Tech 3342: the relative
// gate 20 LU below their mean, then the spread from the 10th to the 95th
// percentile), in LU; 0 when there are none. Throws std::bad_alloc.
double LoudnessRange(BlockLists tracks);
inline double LoudnessRange(const std::vector<double>& short_terms) {
  return LoudnessRange(BlockLists(&short_terms, 1));
}

#endif  // TAGSMITH_REPLAYGAIN_LOUDNESS_GATE_H_
