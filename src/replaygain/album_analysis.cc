#include "replaygain/album_analysis.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "common/stop_signals.h"
#include "common/unsigned_number.h"
#include "replaygain/album_file.h"
#include "replaygain/loudness.h"
#include "replaygain/track_decoder.h"

namespace {

// The workers share the process's file descriptors. One that finds none
// free waits until another worker is done with its file and tries again;
// only when no other worker holds a file is the shortage reported, as it
// would be when the files are analysed one at a time.
struct DescriptorShare {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned analysing = 0;  // workers inside a job
  uint64_t done = 0;       // files workers are done with, open or not
};

struct JobResult {
  const char* failure = nullptr;  // the reason when the file could not be analysed
  int open_error = 0;             // errno when the file could not be opened
};

// What the workers share. Files are taken in order, one at a time, so every
// file before the first failure is analysed whoever takes it.
struct WorkQueue {
  size_t count = 0;
  const FileJob* job = nullptr;
  std::vector<JobResult>* results = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failure{SIZE_MAX};
  DescriptorShare descriptors;
};

bool OutOfDescriptors(int open_error) {
  return open_error == EMFILE || open_error == ENFILE;
}

void RunWhenDescriptorsAllow(WorkQueue* queue, size_t file, unsigned worker, JobResult* result) {
  DescriptorShare& share = queue->descriptors;
  for (;;) {
    uint64_t done_before = 0;
    {
      const std::lock_guard<std::mutex> lock(share.mutex);
      ++share.analysing;
      done_before = share.done;
    }
    result->open_error = 0;
    result->failure = (*queue->job)(file, worker, &result->open_error);
    std::unique_lock<std::mutex> lock(share.mutex);
    --share.analysing;
    const bool retry = OutOfDescriptors(result->open_error);
    if (!retry) ++share.done;
    share.changed.notify_all();
    if (!retry) return;
    // The file was not opened, so the worker's state is as it was.
    share.changed.wait(lock, [&] { return share.done != done_before || share.analysing == 0; });
    if (share.done == done_before) return;
  }
}

void RunWorker(WorkQueue* queue, unsigned worker) {
  for (;;) {
    const size_t i = queue->next.fetch_add(1);
    if (i >= queue->count || i > queue->first_failure.load()) return;
    JobResult& result = (*queue->results)[i];
    RunWhenDescriptorsAllow(queue, i, worker, &result);
    if (result.failure != nullptr) {
      // Nothing after the earliest failure will be used; the worker's state
      // may be left in the middle of a file, so this worker stops.
      size_t seen = queue->first_failure.load();
      while (i < seen && !queue->first_failure.compare_exchange_weak(seen, i)) {
      }
      return;
    }
  }
}

unsigned AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// TAGSMITH_JOBS as a positive whole number, or 0 when unset or not one.
unsigned JobsFromEnvironment() {
  const char* text = getenv("TAGSMITH_JOBS");
  uint64_t value = 0;
  if (text == nullptr || !ParseUnsigned64(text, &value) || value == 0) return 0;
  return static_cast<unsigned>(std::min<uint64_t>(value, 1u << 16));
}

}  // namespace

unsigned ReplayGainThreadLimit(unsigned jobs) {
  unsigned threads = AvailableProcessors();
  if (jobs == 0) jobs = JobsFromEnvironment();
  if (jobs > 0) threads = std::min(threads, jobs);
  return std::max(1u, threads);
}

bool RunFileJobs(const std::vector<std::string>& names, unsigned workers, const FileJob& job,
                 FileJobReport* failure_report) {
  std::vector<JobResult> results;
  try {
    results.resize(names.size());
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for title gains/peaks");
  }
  WorkQueue queue;
  queue.count = names.size();
  queue.job = &job;
  queue.results = &results;
  std::vector<std::thread> pool;
  try {
    pool.reserve(workers);
    for (unsigned w = 1; w < workers; ++w) pool.push_back(StartWorkerThread(RunWorker, &queue, w));
  } catch (const std::exception&) {
    // Fewer threads than hoped: the ones running, and this one, still take
    // every file.
  }
  RunWorker(&queue, 0);
  for (std::thread& thread : pool) thread.join();

  for (size_t i = 0; i < names.size(); ++i) {
    if (results[i].failure != nullptr) {
      std::string report = names[i] + ": ERROR: during analysis (" + results[i].failure;
      if (results[i].open_error != 0) report += std::string(": ") + strerror(results[i].open_error);
      report += ")\n";
      if (failure_report != nullptr) {
        failure_report->text += report;
        failure_report->failed_file = i;
      } else {
        fflush(stdout);
        DiagnosticText(report.c_str());
      }
      return false;
    }
  }
  return true;
}

std::vector<std::string> NamesOf(const std::vector<TrackFile*>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const TrackFile* file : files) names.emplace_back(file->name());
  return names;
}

bool AnalyzeAlbum(const std::vector<std::string>& names, int sample_rate, unsigned threads,
                  AlbumGains* gains, FileJobReport* failure_report) {
  std::vector<std::unique_ptr<AlbumFile>> files;
  std::vector<TrackFile*> pointers;
  for (const std::string& name : names) {
    files.push_back(std::make_unique<AlbumFile>(name));
    pointers.push_back(files.back().get());
  }
  return AnalyzeAlbum(pointers, sample_rate, threads, gains, failure_report);
}

bool AnalyzeAlbum(const std::vector<TrackFile*>& files, int sample_rate, unsigned threads,
                  AlbumGains* gains, FileJobReport* failure_report) {
  const std::vector<std::string> names = NamesOf(files);
  threads = std::max(1u, threads);
  const unsigned workers =
      std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(names.size())));
  // The engine's own buffers: failing to get them means it cannot start.
  std::vector<std::unique_ptr<GainAnalysisState>> states;
  bool started = true;
  try {
    for (unsigned w = 0; w < workers && started; ++w) {
      states.push_back(std::make_unique<GainAnalysisState>());
      started = StartGainAnalysis(states.back().get(), sample_rate);
    }
  } catch (const std::bad_alloc&) {
    started = false;
  }
  if (!started) {
    fflush(stdout);
    DiagnosticText("internal error\n");
    return false;
  }
  std::vector<float> track_gains, track_peaks;
  try {
    track_gains.assign(names.size(), 0.0f);
    track_peaks.assign(names.size(), 0.0f);
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for title gains/peaks");
  }
  // The states of workers that never ran hold nothing.
  const bool pipelined = threads >= 2 * workers;
  const FileJob job = [&](size_t i, unsigned worker, int* open_error) {
    return AnalyzeTrack(*files[i], states[worker].get(), pipelined, &track_gains[i],
                        &track_peaks[i], open_error);
  };
  if (!RunFileJobs(names, workers, job, failure_report)) return false;
  gains->track_gains = std::move(track_gains);
  gains->track_peaks = std::move(track_peaks);
  for (unsigned w = 1; w < workers; ++w) MergeAlbum(*states[w], states[0].get());
  FinishAlbum(states[0].get(), &gains->album_gain, &gains->album_peak);
  return true;
}
