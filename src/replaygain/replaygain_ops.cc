#include "replaygain/replaygain_ops.h"

#include <cstdio>

bool ApplyReplayGain(const std::vector<std::string>& file_names, bool, bool) {
  if (!file_names.empty()) {
    fprintf(stderr, "%s: ERROR: ReplayGain is not available in this build\n",
            file_names.front().c_str());
  }
  return false;
}
