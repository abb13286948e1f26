#include "driver/replaygain_run.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/file_jobs.h"
#include "common/progress_line.h"
#include "common/stop_signals.h"
#include "replaygain/album_analysis.h"
#include "replaygain/album_file.h"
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

// How many albums may be read ahead of the one being finished. A fixed
// number, not one taken from the threads, so that the order of the messages
// is the same on every machine.
constexpr size_t kAlbumsAhead = 32;

// The albums read and checked, analysed on worker threads, several at once,
// each on a share of the threads: one each while there are more albums left
// than threads, more for the last few, and all of them for a lone album. The
// run finishes them in their order on its own thread.
class AnalysisPool {
 public:
  AnalysisPool(unsigned threads, size_t albums) : threads_(threads), albums_(albums) {}
  ~AnalysisPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : workers_) thread.join();
  }
  AnalysisPool(const AnalysisPool&) = delete;
  AnalysisPool& operator=(const AnalysisPool&) = delete;

  // Starts the analysis of the album, which is the run's album'th; the run
  // must outlive it.
  void Submit(AlbumRun* run, size_t album) {
    const unsigned share =
        std::max<unsigned>(1, threads_ / static_cast<unsigned>(std::min<size_t>(
                                             threads_, std::max<size_t>(1, albums_ - album))));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back({run, share});
    }
    changed_.notify_all();
    if (workers_.size() < std::min<size_t>(threads_, albums_)) {
      try {
        workers_.push_back(StartWorkerThread([this] { Work(false); }));
      } catch (const std::exception&) {
        // Fewer threads than hoped: those running take every album.
      }
    }
    // With no thread at all, this one does the work.
    if (workers_.empty()) Work(true);
  }

  // Waits until the album's analysis is over.
  void Wait(const AlbumRun* run) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_.count(run) != 0; });
    done_.erase(run);
  }

 private:
  struct Job {
    AlbumRun* run;
    unsigned threads;
  };

  // Analyses the albums submitted, until the pool closes or, with
  // until_empty, until none is waiting.
  void Work(bool until_empty) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || closing_ || until_empty; });
      if (queue_.empty()) return;
      const Job job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      job.run->Analyze(job.threads);
      lock.lock();
      done_.insert(job.run);
      changed_.notify_all();
    }
  }

  const unsigned threads_;
  const size_t albums_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::set<const AlbumRun*> done_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

// Names each file of the album that did not fail as left out for the first
// that did (failed(k) says whether the album's k'th file failed), with
// --json in its report, which then fails.
void ReportLeftOut(const std::vector<std::string>& names, const std::function<bool(size_t)>& failed,
                   const char* operation, const ReplayGainReport* report) {
  size_t cause = 0;
  while (cause < names.size() && !failed(cause)) ++cause;
  for (size_t k = 0; k < names.size(); ++k) {
    if (failed(k)) continue;
    if (report != nullptr) report->Focus(k);
    fflush(stdout);
    Diagnostic("%s: ERROR: --%s left out: %s, of the same album, failed\n", names[k].c_str(),
               operation, names[cause].c_str());
    if (report != nullptr) report->files[k]->failed = true;
  }
  CaptureDiagnosticsFor(nullptr);
}

}  // namespace

bool RunReplayGainOperation(const CommandOptions& options, bool scan_only,
                            const std::vector<FileTimes>* kept_times, const char* operation,
                            const ReplayGainRunState& state, std::vector<FileReport>* file_reports,
                            std::deque<FileReport>* album_reports) {
  GainRunOptions run;
  run.clip_limit = options.clip_limit;
  run.warn_of_id3v2 = state.warn_of_id3v2;
  const std::vector<Album> albums = AlbumsOf(options);
  // With --json, the reports of each album, which its run points to.
  std::vector<ReplayGainReport> reports(albums.size());
  // The names and times of each album, which its run refers to.
  std::vector<std::vector<std::string>> names(albums.size());
  std::vector<std::vector<FileTimes>> times(albums.size());
  SkipCounts skip_counts{};
  bool ok = true;
  {
    ProgressLine progress(options.file_names.size(), "analysed");
    size_t done = 0;
    // The files that may stay open, locked, from their first read to their
    // write; an album that does not fit waits for those before it to finish.
    size_t hold = HeldSessionLimit();
    AnalysisPool pool(WorkerThreadLimit(options.jobs), albums.size());
    struct InFlight {
      std::unique_ptr<AlbumRun> run;
      size_t album;
    };
    std::deque<InFlight> in_flight;
    // The files the albums in flight hold, by device and inode: an album
    // that names one of them again waits until it is free.
    std::map<AlbumRun::FileKey, size_t> held;
    const auto holds_any = [&](const std::vector<AlbumRun::FileKey>& keys) {
      for (const AlbumRun::FileKey& key : keys) {
        if (held.count(key) != 0) return true;
      }
      return false;
    };
    const auto finish_first = [&] {
      InFlight& first = in_flight.front();
      pool.Wait(first.run.get());
      for (const AlbumRun::FileKey& key : first.run->HeldKeys()) {
        if (--held[key] == 0) held.erase(key);
      }
      // The album's lines and messages go where the progress line was.
      progress.Clear();
      if (!first.run->Finish()) {
        ok = false;
        // The files of an album whose analysis failed get no values: each
        // is named beside the one that failed.
        const std::vector<std::string>& album_names = names[first.album];
        const size_t failed = first.run->AnalysisFailedFile();
        if (failed < album_names.size()) {
          ReportLeftOut(
              album_names, [&](size_t k) { return k == failed; }, operation,
              file_reports != nullptr ? &reports[first.album] : nullptr);
        }
      }
      hold += first.run->Close();
      CaptureDiagnosticsFor(nullptr);
      done += names[first.album].size();
      if (progress.shown()) fflush(stdout);
      progress.Update(done);
      in_flight.pop_front();
    };
    for (size_t a = 0; a < albums.size(); ++a) {
      for (const size_t i : albums[a].files) {
        names[a].push_back(options.file_names[i]);
        if (kept_times != nullptr) times[a].push_back((*kept_times)[i]);
      }
      run.album_name = albums[a].name;
      run.report = nullptr;
      run.files.clear();
      if (state.files != nullptr) {
        for (const size_t i : albums[a].files) {
          AlbumFile* file = (*state.files)[i].get();
          file->set_kept(!state.last && state.keep_sessions);
          run.files.push_back(file);
        }
      }
      if (file_reports != nullptr) {
        for (const size_t i : albums[a].files) reports[a].files.push_back(&(*file_reports)[i]);
        run.report = &reports[a];
      }
      const std::vector<FileTimes>* kept = kept_times != nullptr ? &times[a] : nullptr;
      std::unique_ptr<AlbumRun> album = options.ebu_r128
                                            ? R128GainAlbum(names[a], kept, scan_only, run)
                                            : ReplayGainAlbum(names[a], kept, scan_only, run);
      while (!in_flight.empty() && (hold < album->FilesToHold() ||
                                    in_flight.size() >= kAlbumsAhead || holds_any(album->Keys()))) {
        finish_first();
      }
      if (file_reports != nullptr) {
        album_reports->push_back(NewAlbumReport(operation, names[a], albums[a].name));
        reports[a].album = &album_reports->back();
      }
      // A file that failed earlier in the run fails its album, which has
      // said all there is to say.
      bool failed_before = false;
      for (const size_t i : albums[a].files) {
        if (state.failed != nullptr && (*state.failed)[i] != 0) failed_before = true;
      }
      progress.Clear();
      const std::vector<size_t>& files = albums[a].files;
      bool usable = !failed_before;
      if (failed_before) {
        ReportLeftOut(
            names[a], [&](size_t k) { return (*state.failed)[files[k]] != 0; }, operation,
            run.report);
      } else if (!album->Read(state.writes, &hold)) {
        // A file that could not be read at all fails for the operations
        // after this one too, as a file that failed the run's other
        // operations does; an Ogg FLAC file refused is checked again by each.
        usable = false;
        bool unreadable = false;
        for (size_t k = 0; k < files.size(); ++k) {
          if (!album->Unreadable(k)) continue;
          unreadable = true;
          if (state.failed != nullptr) (*state.failed)[files[k]] = 1;
        }
        if (unreadable) {
          ReportLeftOut(
              names[a], [&](size_t k) { return album->ReadFailed(k); }, operation, run.report);
        }
      }
      // An album that could not be read is counted with those that have no
      // tags: it is neither skipped nor analysed again.
      const SkipVerdict verdict = options.skip_tagged && usable
                                      ? album->StoredTags(options.ebu_r128)
                                      : SkipVerdict::kUntagged;
      if (options.skip_tagged) ++skip_counts[static_cast<size_t>(verdict)];
      if (verdict == SkipVerdict::kSkip) {
        hold += album->Close();
        if (file_reports != nullptr) album_reports->pop_back();
        CaptureDiagnosticsFor(nullptr);
        done += names[a].size();
        progress.Update(done);
        continue;
      }
      if (usable && !album->Check()) {
        // A file whose format the album cannot take leaves every other
        // file of it without values.
        usable = false;
        const size_t failed = album->CheckFailedFile();
        ReportLeftOut(
            names[a], [&](size_t k) { return k == failed; }, operation, run.report);
      }
      CaptureDiagnosticsFor(nullptr);
      if (!usable) {
        if (file_reports != nullptr) reports[a].album->failed = true;
        hold += album->Close();
        ok = false;
        done += names[a].size();
        progress.Update(done);
        continue;
      }
      for (const AlbumRun::FileKey& key : album->HeldKeys()) ++held[key];
      pool.Submit(album.get(), a);
      in_flight.push_back({std::move(album), a});
    }
    while (!in_flight.empty()) finish_first();
  }  // the progress line is gone before the count comes
  if (options.skip_tagged) {
    fflush(stdout);
    Diagnostic("%s", SkipCountLine(skip_counts, options.ebu_r128).c_str());
  }
  return ok;
}
