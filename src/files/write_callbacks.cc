/*
 * Supplies libFLAC with two sets of I/O callbacks and runs its in-place metadata write against
 * memory instead of the file. The stdio set forwards each call to the FILE* passed as the handle.
 * The region set appends to a Region as long as each write begins where the previous one ended.
 * WriteToRegion sizes the buffer, lets libFLAC write through that set and turns the outcome into a
 * chain status.
 */
#include "files/write_callbacks.h"

#include <cstdio>

namespace {

size_t ReadStdio(void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  return fread(data, size, count, static_cast<FILE*>(handle));
}
size_t WriteStdio(const void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  return fwrite(data, size, count, static_cast<FILE*>(handle));
}
int SeekStdio(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
  return fseeko(static_cast<FILE*>(handle), static_cast<off_t>(offset), whence);
}
FLAC__int64 TellStdio(FLAC__IOHandle handle) {
  return ftello(static_cast<FILE*>(handle));
}
int EofStdio(FLAC__IOHandle handle) {
  return feof(static_cast<FILE*>(handle));
}

size_t RegionWrite(const void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  Region* r = static_cast<Region*>(handle);
  // The first write fixes the start: after a seek to 42, a write of 38 bytes leaves position at
  // 80, the only offset the next write may have.
  if (r->bytes.empty()) r->start = r->position;
  if (r->position != r->start + static_cast<off_t>(r->bytes.size())) {
    r->scattered = true;
    // A short count makes libFLAC give up, while the flag keeps the real cause for WriteToRegion.
    return 0;
  }
  r->bytes.append(static_cast<const char*>(data), size * count);
  r->position += static_cast<off_t>(size * count);
  return count;
}

int RegionSeek(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
  Region* r = static_cast<Region*>(handle);
  if (whence == SEEK_CUR) offset += r->position;
  if (whence == SEEK_END || offset < 0) return -1;  // libFLAC never asks for these
  r->position = static_cast<off_t>(offset);
  return 0;
}

FLAC__int64 RegionTell(FLAC__IOHandle handle) {
  return static_cast<Region*>(handle)->position;
}

}  // namespace

const FLAC__IOCallbacks kStdioCallbacks = {ReadStdio, WriteStdio, SeekStdio,
                                           TellStdio, EofStdio,   nullptr};

const FLAC__IOCallbacks kRegionCallbacks = {nullptr,    RegionWrite, RegionSeek,
                                            RegionTell, nullptr,     nullptr};

FLAC__Metadata_ChainStatus WriteToRegion(FLAC__Metadata_Chain* chain, bool use_padding,
                                         Region* region) {
  // The whole metadata in one allocation (and no more): a region that
  // grows by doubling copies a large picture several times.
  size_t size = 0;
  if (FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new(); it != nullptr) {
    FLAC__metadata_iterator_init(it, chain);
    do {
      // Each block adds its 4-byte header, so contents of 34 and 100 bytes give 142. This only
      // sets capacity: without an iterator the string grows as it is written.
      size += 4 + FLAC__metadata_iterator_get_block(it)->length;
    } while (FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
  }
  region->bytes.reserve(size + 4);
  if (FLAC__metadata_chain_write_with_callbacks(chain, use_padding, region, kRegionCallbacks)) {
    return FLAC__METADATA_CHAIN_STATUS_OK;
  }
  // The flag is looked at first, since libFLAC itself saw no more than a failed write.
  return region->scattered ? FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR
                           : FLAC__metadata_chain_status(chain);
}
