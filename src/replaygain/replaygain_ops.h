#ifndef TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
#define TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_

#include <string>
#include <vector>

// Analyses all files as one album and stores (or, scan_only, prints) the
// ReplayGain values. Opens and rewrites each file itself. Returns false when
// any file failed, after reporting why on stderr.
bool ApplyReplayGain(const std::vector<std::string>& file_names, bool preserve_modtime,
                     bool scan_only);

#endif  // TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
