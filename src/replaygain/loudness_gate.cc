#include "replaygain/loudness_gate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// libebur128's gates: -70 LUFS absolute, and relative to the mean of the
// blocks above it -10 LU for the integrated loudness and -20 LU for the
// range, as energy factors.
constexpr double kIntegratedGate = 0.1;
constexpr double kRangeGate = 0.01;

// An energy in fixed point, 2^-64 a unit: at the absolute gate (about 2^-23)
// that keeps 41 bits, and sums of any realistic number of blocks stay far
// below 2^128. No K-weighted block of full-scale audio comes near the cap.
unsigned __int128 ToFixed(double energy) {
  return static_cast<unsigned __int128>(std::ldexp(std::min(energy, 0x1p40), 64));
}

double Mean(unsigned __int128 sum, uint64_t count) {
  return std::ldexp(static_cast<double>(sum), -64) / static_cast<double>(count);
}

// The two percentiles of Tech 3342 among n sorted values, as libebur128
// picks them.
size_t LowIndex(size_t n) {
  return static_cast<size_t>(static_cast<double>(n - 1) * 0.1 + 0.5);
}
size_t HighIndex(size_t n) {
  return static_cast<size_t>(static_cast<double>(n - 1) * 0.95 + 0.5);
}

}  // namespace

double AbsoluteGateEnergy() {
  static const double kEnergy = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  return kEnergy;
}

double EnergyLoudness(double energy) {
  return energy > 0 ? 10 * std::log10(energy) - 0.691 : -HUGE_VAL;
}

double GatedLoudness(const std::vector<double>& blocks) {
  if (blocks.empty()) return -HUGE_VAL;
  double sum = 0;
  for (double z : blocks) sum += z;
  const double threshold = sum / static_cast<double>(blocks.size()) * kIntegratedGate;
  double gated = 0;
  size_t count = 0;
  for (double z : blocks) {
    if (z >= threshold) {
      gated += z;
      ++count;
    }
  }
  return EnergyLoudness(gated / static_cast<double>(count));
}

double LoudnessRange(std::vector<double> short_terms) {
  if (short_terms.empty()) return 0.0;
  std::sort(short_terms.begin(), short_terms.end());
  double power = 0;
  for (double z : short_terms) power += z;
  const double threshold = power / static_cast<double>(short_terms.size()) * kRangeGate;
  const auto first = std::lower_bound(short_terms.begin(), short_terms.end(), threshold);
  const auto n = static_cast<size_t>(short_terms.end() - first);
  if (n == 0) return 0.0;
  return EnergyLoudness(first[HighIndex(n)]) - EnergyLoudness(first[LowIndex(n)]);
}

EnergyHistogram::EnergyHistogram() = default;
EnergyHistogram::~EnergyHistogram() = default;

namespace {

constexpr int kBins = 100 * 1000;

int BinIndex(double energy) {
  const double lu = 10 * std::log10(energy / AbsoluteGateEnergy());
  return static_cast<int>(std::clamp(std::floor(lu * 1000), 0.0, kBins - 1.0));
}

}  // namespace

void EnergyHistogram::Add(double energy) {
  static_assert(kBins == kBinsPerLu * kSpanLu);
  const int index = BinIndex(energy);
  std::unique_ptr<Page>& page = pages_[index / kBinsPerLu];
  if (page == nullptr) page = std::make_unique<Page>();
  Bin& bin = (*page)[index % kBinsPerLu];
  const unsigned __int128 fixed = ToFixed(energy);
  ++bin.count;
  bin.sum += fixed;
  ++count_;
  sum_ += fixed;
}

const EnergyHistogram::Bin* EnergyHistogram::BinAt(int index) const {
  const Page* page = pages_[index / kBinsPerLu].get();
  return page != nullptr ? &(*page)[index % kBinsPerLu] : nullptr;
}

int EnergyHistogram::FirstGatedBin(double gate_factor) const {
  const double threshold = Mean(sum_, count_) * gate_factor;
  if (threshold < AbsoluteGateEnergy()) return 0;
  const int index = BinIndex(threshold);
  const Bin* bin = BinAt(index);
  return bin != nullptr && bin->count > 0 && Mean(bin->sum, bin->count) < threshold ? index + 1
                                                                                    : index;
}

double EnergyHistogram::GatedLoudness() const {
  if (count_ == 0) return -HUGE_VAL;
  unsigned __int128 sum = 0;
  uint64_t count = 0;
  for (int index = FirstGatedBin(kIntegratedGate); index < kBins; ++index) {
    if (const Bin* bin = BinAt(index)) {
      sum += bin->sum;
      count += bin->count;
    }
  }
  return count > 0 ? EnergyLoudness(Mean(sum, count)) : -HUGE_VAL;
}

double EnergyHistogram::Range() const {
  if (count_ == 0) return 0.0;
  const int first = FirstGatedBin(kRangeGate);
  uint64_t n = 0;
  for (int index = first; index < kBins; ++index) {
    if (const Bin* bin = BinAt(index)) n += bin->count;
  }
  if (n == 0) return 0.0;
  // The mean energy of the bin that holds the k-th gated block from the
  // quietest.
  auto at = [&](uint64_t k) {
    uint64_t below = 0;
    for (int index = first; index < kBins; ++index) {
      const Bin* bin = BinAt(index);
      if (bin == nullptr || bin->count == 0) continue;
      if (k < below + bin->count) return Mean(bin->sum, bin->count);
      below += bin->count;
    }
    return 0.0;  // not reached: k < n
  };
  return EnergyLoudness(at(HighIndex(n))) - EnergyLoudness(at(LowIndex(n)));
}
