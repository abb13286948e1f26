#include "replaygain/loudness_gate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The relative gates, below the mean energy of the blocks above the
// absolute gate: -10 LU for the integrated loudness (BS.1770), -20 LU for
// the range (Tech 3342), as energy factors.
constexpr double kIntegratedGate = 0.1;
constexpr double kRangeGate = 0.01;

// The rank of the 10th and the 95th percentile among n sorted values, the
// nearest one.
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

double GatedLoudness(BlockLists tracks) {
  double sum = 0;
  size_t count = 0;
  for (const std::vector<double>& blocks : tracks) {
    for (double z : blocks) sum += z;
    count += blocks.size();
  }
  if (count == 0) return -HUGE_VAL;
  const double threshold = sum / static_cast<double>(count) * kIntegratedGate;
  double gated = 0;
  size_t passed = 0;
  for (const std::vector<double>& blocks : tracks) {
    for (double z : blocks) {
      if (z >= threshold) {
        gated += z;
        ++passed;
      }
    }
  }
  return EnergyLoudness(gated / static_cast<double>(passed));
}

double LoudnessRange(BlockLists tracks) {
  std::vector<double> sorted;
  size_t count = 0;
  for (const std::vector<double>& short_terms : tracks) count += short_terms.size();
  if (count == 0) return 0.0;
  sorted.reserve(count);
  for (const std::vector<double>& short_terms : tracks) {
    sorted.insert(sorted.end(), short_terms.begin(), short_terms.end());
  }
  // Summed from the quietest up: the same figure in whatever order the
  // tracks came.
  std::sort(sorted.begin(), sorted.end());
  double power = 0;
  for (double z : sorted) power += z;
  const double threshold = power / static_cast<double>(count) * kRangeGate;
  const auto first = std::lower_bound(sorted.begin(), sorted.end(), threshold);
  const auto n = static_cast<size_t>(sorted.end() - first);
  if (n == 0) return 0.0;
  return EnergyLoudness(first[HighIndex(n)]) - EnergyLoudness(first[LowIndex(n)]);
}
