#include "common/file_loop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/progress_line.h"
#include "common/stop_signals.h"

namespace {

// Runs a step, and the progress line around it: what a file printed reaches
// the terminal before the line is drawn again.
bool RunStep(const FileStep& step, ProgressLine* progress, size_t done) {
  progress->Clear();
  const bool ok = !step || step();
  if (progress->shown()) fflush(stdout);
  progress->Update(done);
  return ok;
}

}  // namespace

bool EachFile(size_t files, unsigned workers, const char* verb, const FileWork& work) {
  ProgressLine progress(files, verb);
  bool ok = true;
  workers = static_cast<unsigned>(std::clamp<size_t>(files, 1, std::max(1u, workers)));
  if (workers == 1) {
    for (size_t i = 0; i < files; ++i) {
      // The file's own lines go where the progress line was.
      progress.Clear();
      if (!RunStep(work(i), &progress, i + 1)) ok = false;
    }
    return ok;
  }

  const size_t window = 4 * size_t{workers};
  std::mutex mutex;
  std::condition_variable changed;
  std::map<size_t, FileStep> ready;  // steps of files done, not yet run
  size_t next_step = 0;              // the file whose step runs next
  size_t next_file = 0;              // the file the next free worker takes
  const auto worker = [&] {
    for (;;) {
      size_t file;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return next_file >= files || next_file < next_step + window; });
        if (next_file >= files) return;
        file = next_file++;
      }
      FileStep step = work(file);
      const std::lock_guard<std::mutex> lock(mutex);
      ready.emplace(file, std::move(step));
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned w = 0; w < workers; ++w) pool.push_back(StartWorkerThread(worker));
  } catch (const std::exception&) {
    // Fewer threads than hoped; with none at all, this one does the work.
    if (pool.empty()) {
      for (size_t i = 0; i < files; ++i) {
        if (!RunStep(work(i), &progress, i + 1)) ok = false;
      }
      return ok;
    }
  }
  while (next_step < files) {
    FileStep step;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return ready.count(next_step) != 0; });
      const auto at = ready.find(next_step);
      step = std::move(at->second);
      ready.erase(at);
    }
    if (!RunStep(step, &progress, next_step + 1)) ok = false;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ++next_step;
    }
    changed.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}
