// FLAC files from samples a test chose itself, sample for sample.
#ifndef TAGSMITH_TESTS_SUPPORT_ENCODE_SAMPLES_H_
#define TAGSMITH_TESTS_SUPPORT_ENCODE_SAMPLES_H_

#include <cstdint>
#include <string>
#include <vector>

// Encodes channel-interleaved samples (each within bits_per_sample) into a
// native FLAC file. Returns false, after a gtest failure, if libFLAC refused.
bool EncodeSamples(const std::string& path, unsigned sample_rate, unsigned channels,
                   unsigned bits_per_sample, const std::vector<int32_t>& interleaved,
                   unsigned blocksize = 4096);

#endif  // TAGSMITH_TESTS_SUPPORT_ENCODE_SAMPLES_H_
