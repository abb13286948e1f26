// The file the listing benchmarks list: a small FLAC file with one large
// front cover of random bytes, the block whose hexdump dominates a listing.
#ifndef TAGSMITH_BENCH_BENCH_COVER_H_
#define TAGSMITH_BENCH_BENCH_COVER_H_

#include <FLAC/format.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"

inline constexpr uint32_t kPictureBytes = 8 * 1024 * 1024;

// Makes the file at path; *picture gets the cover's bytes. False when that
// fails.
inline bool MakeCoverFile(const std::string& path, std::string* picture) {
  picture->assign(kPictureBytes, '\0');
  std::mt19937 random(1);
  for (char& byte : *picture) byte = static_cast<char>(random());
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/jpeg",
                                    "cover", 3000, 3000, 24, 0, *picture));
  return MakeFlacFile(path) && AppendBlocks(path, std::move(blocks));
}

#endif  // TAGSMITH_BENCH_BENCH_COVER_H_
