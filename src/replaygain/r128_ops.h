// ReplayGain 2.0: --add-replay-gain and --scan-replay-gain with --ebu-r128.
#ifndef TAGSMITH_REPLAYGAIN_R128_OPS_H_
#define TAGSMITH_REPLAYGAIN_R128_OPS_H_

#include <FLAC/format.h>

#include <memory>
#include <string>
#include <vector>

#include "files/file_times.h"
#include "replaygain/r128_values.h"
#include "replaygain/replaygain_ops.h"

// The album run of ReplayGain 2.0, as ReplayGainAlbum() is that of
// ApplyReplayGain(); the vectors must outlive it. It measures all files as
// one album (they may differ in rate, depth and channels) and stores (or,
// scan_only, prints) the ReplayGain 2.0 values. A track (or album) whose
// loudness cannot be measured gets a warning and no gain or range, in its
// tags and in the scan line ("-" there). A clip limit of run holds the true
// peak.
std::unique_ptr<AlbumRun> R128GainAlbum(const std::vector<std::string>& file_names,
                                        const std::vector<FileTimes>* kept_times, bool scan_only,
                                        const GainRunOptions& run);

// Replaces every ReplayGain entry of either version (names matched in any
// letter case) by the ReplayGain 2.0 ones, after all other entries: the
// reference loudness, then gain, peak and range of the track and of the
// album; an unmeasured track or album has its peak only. False when memory
// runs out.
bool UpdateR128Entries(FLAC__StreamMetadata* block, const R128Values& track,
                       const R128Values& album);

#endif  // TAGSMITH_REPLAYGAIN_R128_OPS_H_
