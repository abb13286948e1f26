#include "driver/replaygain_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/progress_line.h"
#include "common/stop_signals.h"
#include "replaygain/album_analysis.h"
#include "replaygain/r128_ops.h"
#include "replaygain/replaygain_ops.h"

namespace {

struct Album {
  std::vector<size_t> files;  // indexes into file_names, in their order
  std::string name;           // the folder, for messages; empty for files named one by one
};

// The albums of the run, in the order of each album's first file.
std::vector<Album> AlbumsOf(const CommandOptions& options) {
  std::vector<Album> albums;
  std::map<std::pair<int, std::string>, size_t> index;
  for (size_t i = 0; i < options.file_names.size(); ++i) {
    const FileOrigin& origin = options.file_origins[i];
    const auto [at, added] =
        index.emplace(std::make_pair(origin.folder_argument, origin.folder), albums.size());
    if (added) albums.push_back({{}, origin.folder});
    albums[at->second].files.push_back(i);
  }
  return albums;
}

// Analyses the albums, several at once, and finishes each on this thread in
// their order as soon as it is analysed (finish(i) calls the album's
// Finish()), so that the messages, lines and
// writes come as they would one album after another. Each album gets a share
// of the threads: one each while there are more albums left than threads,
// more for the last few, and all of them for a lone album. Returns false when
// any album failed.
bool AnalyzeAndFinish(const std::vector<std::unique_ptr<AlbumRun>>& runs, unsigned threads,
                      const std::function<bool(size_t)>& finish) {
  const size_t count = runs.size();
  std::vector<char> analysed(count, 0);
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      const size_t left = std::min<size_t>(threads, count - i);
      runs[i]->Analyze(std::max<unsigned>(1, threads / static_cast<unsigned>(left)));
      const std::lock_guard<std::mutex> lock(mutex);
      analysed[i] = 1;
      done.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const size_t workers = std::min<size_t>(threads, count);
  try {
    for (size_t w = 0; w < workers; ++w) pool.push_back(StartWorkerThread(work));
  } catch (const std::exception&) {
    // Fewer threads than hoped; with none at all, this one does the work.
    if (pool.empty()) work();
  }
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      done.wait(lock, [&] { return analysed[i] != 0; });
    }
    if (!finish(i)) ok = false;
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}

}  // namespace

bool RunReplayGainOperation(const CommandOptions& options, bool scan_only,
                            const std::vector<FileTimes>* kept_times, const char* operation,
                            std::vector<FileReport>* file_reports,
                            std::deque<FileReport>* album_reports) {
  GainRunOptions run;
  run.clip_limit = options.clip_limit;
  const std::vector<Album> albums = AlbumsOf(options);
  // With --json, the reports of each album, which its run points to.
  std::vector<ReplayGainReport> reports(albums.size());
  // An album that fails marks its report and that of the file it was at:
  // the diagnostics' target, which the album's run focused.
  const auto failed = [&](size_t a) {
    if (file_reports == nullptr) return;
    if (FileReport* target = DiagnosticsTarget()) target->failed = true;
    reports[a].album->failed = true;
  };
  size_t skipped = 0;
  bool ok = true;
  {
    ProgressLine progress(options.file_names.size(), "analysed");
    size_t done = 0;
    // The names and times of each album, which its run refers to.
    std::vector<std::vector<std::string>> names(albums.size());
    std::vector<std::vector<FileTimes>> times(albums.size());
    std::vector<std::unique_ptr<AlbumRun>> runs;
    std::vector<size_t> run_albums;  // the album of each run
    for (size_t a = 0; a < albums.size(); ++a) {
      for (const size_t i : albums[a].files) {
        names[a].push_back(options.file_names[i]);
        if (kept_times != nullptr) times[a].push_back((*kept_times)[i]);
      }
      if (options.skip_tagged && HasReplayGainTags(names[a], options.ebu_r128)) {
        ++skipped;
        done += names[a].size();
        continue;
      }
      run.album_name = albums[a].name;
      run.report = nullptr;
      if (file_reports != nullptr) {
        album_reports->push_back(NewAlbumReport(operation, names[a], albums[a].name));
        reports[a].album = &album_reports->back();
        for (const size_t i : albums[a].files) reports[a].files.push_back(&(*file_reports)[i]);
        run.report = &reports[a];
      }
      const std::vector<FileTimes>* kept = kept_times != nullptr ? &times[a] : nullptr;
      std::unique_ptr<AlbumRun> album = options.ebu_r128
                                            ? R128GainAlbum(names[a], kept, scan_only, run)
                                            : ReplayGainAlbum(names[a], kept, scan_only, run);
      // Every album is checked before any is analysed: a fault in the files
      // shows at once, not after the albums before it.
      const bool checked = album->Check();
      if (!checked) failed(a);
      CaptureDiagnosticsFor(nullptr);
      if (!checked) {
        ok = false;
        done += names[a].size();
        continue;
      }
      runs.push_back(std::move(album));
      run_albums.push_back(a);
    }
    progress.Update(done);
    const bool analysed =
        AnalyzeAndFinish(runs, ReplayGainThreadLimit(options.jobs), [&](size_t i) {
          const size_t a = run_albums[i];
          // The album's lines and messages go where the progress line was.
          progress.Clear();
          const bool finished = runs[i]->Finish();
          if (!finished) failed(a);
          CaptureDiagnosticsFor(nullptr);
          done += names[a].size();
          if (progress.shown()) fflush(stdout);
          progress.Update(done);
          return finished;
        });
    if (!analysed) ok = false;
  }  // the progress line is gone before the count comes
  if (options.skip_tagged) {
    fflush(stdout);
    Diagnostic("%zu of %zu albums skipped: their files have ReplayGain %s tags already\n", skipped,
               albums.size(), options.ebu_r128 ? "2.0" : "1.0");
  }
  return ok;
}
