#include "driver/replaygain_run.h"

#include <cstdio>
#include <map>
#include <utility>

#include "common/progress_line.h"
#include "replaygain/album_analysis.h"
#include "replaygain/r128_ops.h"
#include "replaygain/replaygain_ops.h"

std::vector<Album> AlbumsOf(const CommandOptions& options) {
  std::vector<Album> albums;
  std::map<std::pair<int, std::string>, size_t> index;
  for (size_t i = 0; i < options.file_names.size(); ++i) {
    const FileOrigin origin =
        i < options.file_origins.size() ? options.file_origins[i] : FileOrigin();
    const auto [at, added] =
        index.emplace(std::make_pair(origin.folder_argument, origin.folder), albums.size());
    if (added) albums.push_back({{}, origin.folder});
    albums[at->second].files.push_back(i);
  }
  return albums;
}

bool RunReplayGainOperation(const CommandOptions& options, bool scan_only,
                            const std::vector<FileTimes>* kept_times) {
  GainRunOptions run;
  run.threads = ReplayGainThreadLimit(options.jobs);
  run.clip_limit = options.clip_limit;
  const std::vector<Album> albums = AlbumsOf(options);
  size_t skipped = 0;
  bool ok = true;
  {
    ProgressLine progress(options.file_names.size(), "files");
    size_t done = 0;
    for (const Album& album : albums) {
      std::vector<std::string> names;
      std::vector<FileTimes> times;
      for (const size_t i : album.files) {
        names.push_back(options.file_names[i]);
        if (kept_times != nullptr) times.push_back((*kept_times)[i]);
      }
      if (options.skip_tagged && HasReplayGainTags(names, options.ebu_r128)) {
        ++skipped;
      } else {
        run.album_name = album.name;
        const std::vector<FileTimes>* kept = kept_times != nullptr ? &times : nullptr;
        const bool album_ok = options.ebu_r128 ? ApplyR128Gain(names, kept, scan_only, run)
                                               : ApplyReplayGain(names, kept, scan_only, run);
        if (!album_ok) ok = false;
      }
      done += album.files.size();
      progress.Done(done);
    }
  }  // the progress line is gone before the count comes
  if (options.skip_tagged) {
    fflush(stdout);
    fprintf(stderr, "%zu of %zu albums skipped: their files have ReplayGain %s tags already\n",
            skipped, albums.size(), options.ebu_r128 ? "2.0" : "1.0");
  }
  return ok;
}
