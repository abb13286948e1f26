// The gating of ITU-R BS.1770 and EBU Tech 3342 over block energies (the
// weighted mean square of a block's K-weighted samples, as libebur128
// computes it): exact over the blocks of one track, and over a histogram
// for an album of any number of tracks.
#ifndef TAGSMITH_REPLAYGAIN_LOUDNESS_GATE_H_
#define TAGSMITH_REPLAYGAIN_LOUDNESS_GATE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The absolute gate, -70 LUFS, as a block energy: blocks below it are not
// measured at all.
double AbsoluteGateEnergy();

// LUFS of an energy: -0.691 + 10 log10(energy); -HUGE_VAL for 0.
double EnergyLoudness(double energy);

// The integrated loudness of blocks at or above the absolute gate (BS.1770:
// the relative gate 10 LU below their mean, then the mean of the blocks
// that pass), in LUFS; -HUGE_VAL when there are none. Sums in the blocks'
// order, as libebur128's exact mode does.
double GatedLoudness(const std::vector<double>& blocks);

// The loudness range of short-term (3 s) energies at or above the absolute
// gate (Tech 3342: the relative gate 20 LU below their mean, then the spread
// from the 10th to the 95th percentile), in LU; 0 when there are none.
double LoudnessRange(std::vector<double> short_terms);

// Block energies of any number of tracks, in 0.001 LU bins from the
// absolute gate up (100 LU; louder blocks share the top bin). Each bin keeps
// its count and the exact sum of its energies, in fixed point, so the
// result does not depend on the order the blocks came in, and the gates and
// means are those of the blocks themselves: only the blocks in the bin that
// holds a gate are taken or left together, as if the gate lay up to 0.001 LU
// off. Memory: 32 kB for each LU that holds a block, 3.2 MB at most.
class EnergyHistogram {
 public:
  EnergyHistogram();
  ~EnergyHistogram();
  EnergyHistogram(const EnergyHistogram&) = delete;
  EnergyHistogram& operator=(const EnergyHistogram&) = delete;

  // REQUIRES: energy >= AbsoluteGateEnergy(). Throws std::bad_alloc.
  void Add(double energy);

  // As GatedLoudness() and LoudnessRange() of all blocks added.
  double GatedLoudness() const;
  double Range() const;

 private:
  struct Bin {
    uint64_t count = 0;
    unsigned __int128 sum = 0;  // energies times 2^64
  };
  static constexpr int kBinsPerLu = 1000;
  static constexpr int kSpanLu = 100;
  using Page = std::array<Bin, kBinsPerLu>;

  // The lowest bin that passes a relative gate at gate_factor times the
  // mean energy of all blocks: the bin the gate falls in counts when the
  // mean of its own blocks passes.
  int FirstGatedBin(double gate_factor) const;
  const Bin* BinAt(int index) const;

  std::array<std::unique_ptr<Page>, kSpanLu> pages_;
  uint64_t count_ = 0;
  unsigned __int128 sum_ = 0;
};

#endif  // TAGSMITH_REPLAYGAIN_LOUDNESS_GATE_H_
