/*
 * Runs one libFLAC encoder from settings through init and processing to finish, stopping at the
 * first refusal with a non-fatal gtest failure and false, so the caller decides whether to go on.
 */
#include "support/encode_samples.h"

#include <gtest/gtest.h>

#include "common/flac_ptr.h"

bool EncodeSamples(const std::string& path, unsigned sample_rate, unsigned channels,
                   unsigned bits_per_sample, const std::vector<int32_t>& interleaved,
                   unsigned blocksize) {
  EncoderPtr encoder(FLAC__stream_encoder_new());
  FLAC__StreamEncoder* e = encoder.get();
  // Samples per channel, so channels must not be zero: 10 values in 2 channels give 5.
  const unsigned frames = static_cast<unsigned>(interleaved.size() / channels);
  // libFLAC accepts settings only before init. Leaving the streamable subset permits block sizes
  // and formats it would refuse.
  if (!FLAC__stream_encoder_set_channels(e, channels) ||
      !FLAC__stream_encoder_set_bits_per_sample(e, bits_per_sample) ||
      !FLAC__stream_encoder_set_sample_rate(e, sample_rate) ||
      !FLAC__stream_encoder_set_compression_level(e, 1) ||
      !FLAC__stream_encoder_set_blocksize(e, blocksize) ||
      !FLAC__stream_encoder_set_streamable_subset(e, false) ||
      !FLAC__stream_encoder_set_total_samples_estimate(e, frames)) {
    ADD_FAILURE() << "encoder settings refused";
    return false;
  }
  if (FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    ADD_FAILURE() << "encoder init failed for " << path;
    return false;
  }
  // Empty input skips this call, and finish still closes a file without audio.
  if (frames > 0 && !FLAC__stream_encoder_process_interleaved(e, interleaved.data(), frames)) {
    ADD_FAILURE() << "encoding failed";
    return false;
  }
  // Writes the last partial block and updates STREAMINFO, so it can still fail.
  if (!FLAC__stream_encoder_finish(e)) {
    ADD_FAILURE() << "encoder finish failed";
    return false;
  }
  return true;
}
