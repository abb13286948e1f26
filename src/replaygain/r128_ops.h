// ReplayGain 2.0: --add-replay-gain and --scan-replay-gain with --ebu-r128.
#ifndef TAGSMITH_REPLAYGAIN_R128_OPS_H_
#define TAGSMITH_REPLAYGAIN_R128_OPS_H_

#include <FLAC/format.h>

#include <memory>
#include <string>
#include <vector>

#include "chain/file_times.h"
#include "replaygain/r128_values.h"
#include "replaygain/replaygain_ops.h"

// Measures all files as one album (they may differ in rate, depth and
// channels) and stores (or, scan_only, prints) the ReplayGain 2.0 values,
// as ApplyReplayGain() does for ReplayGain 1.0 (native and Ogg FLAC, the
// times kept_times when set): every file is checked and analysed before the
// first is changed. A track (or album) whose loudness
// cannot be measured gets a warning and no gain or range, in its tags and
// in the scan line ("-" there). Returns false when any file failed, after
// reporting why on stderr. GainRunOptions (the threads, the report of
// --json) as for ApplyReplayGain(); a clip limit holds the true peak.
bool ApplyR128Gain(const std::vector<std::string>& file_names,
                   const std::vector<FileTimes>* kept_times, bool scan_only,
                   const GainRunOptions& run = {});

// The album run of ApplyR128Gain(); the vectors must outlive it.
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
