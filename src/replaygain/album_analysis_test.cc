#include "replaygain/album_analysis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "replaygain/loudness.h"
#include "replaygain/replaygain_ops.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// Compares representations, not values: == would take 0.0 and -0.0 as equal and a NaN as unequal
// to itself.
bool SameBits(float a, float b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSameBits(const AlbumGains& a, const AlbumGains& b) {
  // Fatal, because the loop indexes both albums by the first one's size.
  ASSERT_EQ(a.track_gains.size(), b.track_gains.size());
  for (size_t i = 0; i < a.track_gains.size(); ++i) {
    EXPECT_TRUE(SameBits(a.track_gains[i], b.track_gains[i])) << i;
    EXPECT_TRUE(SameBits(a.track_peaks[i], b.track_peaks[i])) << i;
  }
  EXPECT_TRUE(SameBits(a.album_gain, b.album_gain));
  EXPECT_TRUE(SameBits(a.album_peak, b.album_peak));
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope. The name is kept as a pointer, so it must
  // outlive the object, as a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before the variable is changed, since setenv may invalidate what getenv
    // returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  const char* name_;
  std::string old_;
};

class AlbumAnalysisTest : public ::testing::Test {
 protected:
  // Files of different lengths, signals and levels, some shorter than a
  // window, so that the workers finish them in an order of their own.
  void SetUp() override {
    const Signal signals[] = {Signal::kSine, Signal::kNoise, Signal::kSilence};
    for (int i = 0; i < 11; ++i) {
      AudioSpec spec;
      // Multiplying by 7 modulo 11 scatters the lengths: files 0 to 3 get 4410, 95410, 43410 and
      // 134410 samples. File 4 gets 1000, too few for a gain.
      spec.total_samples = i == 4 ? 1000 : 4410 + 13000 * ((i * 7) % 11);
      // Files 2, 5 and 8 are silent; the first test relies on number 2.
      spec.signal = signals[i % 3];
      spec.frequency = 200.0 + 150.0 * i;
      spec.amplitude = 0.9 / (1 + i);
      spec.blocksize = i % 2 == 0 ? 4096 : 1152;
      names_.push_back(dir_.File(std::to_string(i) + "t.flac"));
      ASSERT_TRUE(MakeFlacFile(names_.back(), spec));
    }
  }

  void Corrupt(const std::string& path) {
    std::string bytes = ReadFile(path);
    // Inverts 64 bytes from the middle on and keeps the size, so the file still opens and fails
    // only while decoding. It needs at least 128 bytes to stay in range.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = ~bytes[i];
    WriteFile(path, bytes);
  }

  TempDir dir_;
  std::vector<std::string> names_;
};

TEST_F(AlbumAnalysisTest, AnyNumberOfWorkersGivesTheSameBits) {
  // The single-worker result is the reference that all later runs are measured against.
  AlbumGains one;
  ASSERT_TRUE(AnalyzeAlbum(names_, 44100, 1, &one));
  EXPECT_EQ(one.track_gains[2], 64.82f);  // silence
  EXPECT_EQ(one.track_gains[4], kGainNotEnoughSamples);
  // 2 and 3 threads: as many workers; 64: a worker per file, and a second
  // thread per worker that analyses while the worker decodes.
  for (unsigned threads : {2u, 3u, 8u, 64u}) {
    SCOPED_TRACE(threads);
    AlbumGains many;
    ASSERT_TRUE(AnalyzeAlbum(names_, 44100, threads, &many));
    ExpectSameBits(one, many);
  }
  for (size_t i = 0; i < names_.size(); ++i) {
    SCOPED_TRACE(names_[i]);
    AlbumGains alone, pipelined;
    ASSERT_TRUE(AnalyzeAlbum({names_[i]}, 44100, 1, &alone));
    // Two threads for one file make one worker, and 2 >= 2 * 1 turns on the separate analysis
    // thread.
    ASSERT_TRUE(AnalyzeAlbum({names_[i]}, 44100, 2, &pipelined));
    ExpectSameBits(alone, pipelined);
    // A track gets the same values alone as within the album, so nothing carries over from the
    // file a worker analysed before it.
    EXPECT_TRUE(SameBits(alone.track_gains[0], one.track_gains[i]));
    EXPECT_TRUE(SameBits(alone.track_peaks[0], one.track_peaks[i]));
  }
}

TEST_F(AlbumAnalysisTest, FirstFailingFileIsReportedAndNothingChanges) {
  // With two bad files, a worker may hit number 7 before another reaches number 3, yet the report
  // must name number 3.
  Corrupt(names_[3]);
  Corrupt(names_[7]);
  std::vector<FileSnapshot> before;
  for (const std::string& name : names_) before.push_back(Snapshot(name));
  for (const char* jobs : {"1", "4", "16"}) {
    SCOPED_TRACE(jobs);
    ScopedEnv env("TAGSMITH_JOBS", jobs);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ApplyReplayGain(names_, nullptr, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              names_[3] + ": ERROR: during analysis (decoding file)\n");
    // A failed run must leave the good files unchanged as well as the bad ones.
    for (size_t i = 0; i < names_.size(); ++i) EXPECT_EQ(Snapshot(names_[i]), before[i]) << i;
  }
  // Pipelined workers, and a pipelined single file, report the same.
  for (const auto& names : {names_, std::vector<std::string>{names_[3]}}) {
    AlbumGains gains;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AnalyzeAlbum(names, 44100, 64, &gains));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              names_[3] + ": ERROR: during analysis (decoding file)\n");
  }
}

// Runs body in a child process that has only descriptors 0 to 2 (standard
// error going to err_path) and room for free_descriptors more. True when
// body returned true there.
bool UnderDescriptorLimit(unsigned free_descriptors, const std::string& err_path,
                          const std::function<bool()>& body) {
  // Empties the stdio buffers before forking, so the child does not inherit pending output that
  // could appear twice.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) _exit(2);
    // Also closes the descriptor just duplicated onto 2, along with whatever the test process had
    // open.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The limit is one above the highest descriptor allowed, so 2 free ones give 5, leaving
    // numbers 3 and 4.
    const rlimit limit = {3 + free_descriptors, 3 + free_descriptors};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    // _exit skips the parent's exit handlers and buffers. The status carries the verdict: 0 and 1
    // come from body, 2 and 3 from a failed setup.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  // A child killed by a signal counts as a failure too.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(AlbumAnalysisTest, WorkersWaitForFreeDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own (it checks memory
  // through a pipe), which a process out of descriptors cannot give it.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  // Computed before any limit applies, and inherited by the child through fork.
  AlbumGains one;
  ASSERT_TRUE(AnalyzeAlbum(names_, 44100, 1, &one));
  const std::string err = dir_.File("err");
  // Many workers, room for two open files: the same bits, later.
  for (unsigned threads : {16u, 64u}) {
    SCOPED_TRACE(threads);
    // The child reports only through its return value, as a test expectation failing there would
    // not reach this process.
    EXPECT_TRUE(UnderDescriptorLimit(2, err, [&] {
      AlbumGains many;
      if (!AnalyzeAlbum(names_, 44100, threads, &many)) return false;
      for (size_t i = 0; i < names_.size(); ++i) {
        if (!SameBits(many.track_gains[i], one.track_gains[i]) ||
            !SameBits(many.track_peaks[i], one.track_peaks[i])) {
          return false;
        }
      }
      return SameBits(many.album_gain, one.album_gain) && SameBits(many.album_peak, one.album_peak);
    }));
    // Waiting for a descriptor is not an error, so nothing may be printed about it.
    EXPECT_EQ(ReadFile(err), "");
  }
  // No room at all fails as one file at a time does, naming the cause.
  EXPECT_TRUE(UnderDescriptorLimit(0, err, [&] {
    AlbumGains gains;
    // Failure is the wanted outcome, hence the negation. Once no worker is inside a job and no
    // file has been finished, waiting ends and the shortage stands.
    return !AnalyzeAlbum(names_, 44100, 16, &gains);
  }));
  EXPECT_EQ(ReadFile(err),
            names_[0] + ": ERROR: during analysis (initializing decoder: Too many open files)\n");
}

TEST_F(AlbumAnalysisTest, FileThatCannotBeOpenedIsReportedWithTheCause) {
  std::vector<std::string> names = names_;
  // A missing file is not a descriptor shortage, so it is reported without a retry.
  names[5] = dir_.File("gone.flac");
  for (unsigned threads : {1u, 8u}) {
    AlbumGains gains;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AnalyzeAlbum(names, 44100, threads, &gains));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              names[5] +
                  ": ERROR: during analysis (initializing decoder: No such file or "
                  "directory)\n");
  }
}

TEST_F(AlbumAnalysisTest, TagsAreTheSameWhateverTheWorkerCount) {
  std::vector<std::string> scans;
  for (const char* jobs : {"1", "5"}) {
    ScopedEnv env("TAGSMITH_JOBS", jobs);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ApplyReplayGain(names_, nullptr, true));
    fflush(stdout);
    scans.push_back(testing::internal::GetCapturedStdout());
  }
  // Equal text across both runs covers the values as well as the order of the lines.
  EXPECT_EQ(scans[0], scans[1]);
  // One line per file, in command-line order.
  size_t pos = 0;
  for (const std::string& name : names_) {
    EXPECT_EQ(scans[0].compare(pos, name.size() + 2, name + ": "), 0) << scans[0];
    // Moves past the newline. Were it missing, npos + 1 would wrap to 0 and the size check at the
    // end would fail.
    pos = scans[0].find('\n', pos) + 1;
  }
  // Ending exactly at the end of the text rules out extra lines after the last file.
  EXPECT_EQ(pos, scans[0].size());
}

TEST(WorkerThreadLimitTest, TakesTheProcessorsAndTheEnvironmentIntoAccount) {
  const unsigned cores = [] {
    ScopedEnv env("TAGSMITH_JOBS", nullptr);
    return WorkerThreadLimit();
  }();
  EXPECT_GE(cores, 1u);
  EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));
  const struct {
    const char* jobs;
    unsigned expected;
  } kCases[] = {
      {nullptr, cores},
      {"1", 1},
      {"2", std::min(2u, cores)},
      {"100000", cores},
      // Not a positive whole number: as if unset.
      {"0", cores},
      {"", cores},
      {"two", cores},
      {"2x", cores},
      {"-2", cores},
      {" 2", cores},
  };
  for (const auto& c : kCases) {
    ScopedEnv env("TAGSMITH_JOBS", c.jobs);
    EXPECT_EQ(WorkerThreadLimit(), c.expected) << (c.jobs ? c.jobs : "(unset)");
  }
}

}  // namespace
