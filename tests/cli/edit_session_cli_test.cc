// A run that may change a file holds it from its read to its write: a second
// run waits for it (for a bounded time), a change made by another program in
// between is found and left alone, a signal never tears an in-place edit, and
// the complete copy an interrupted copy-back left is found by the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// A FIFO that a run names in --set-tag-from-file: the run waits in its read
// of it, with the file it edits already read, until the test releases it.
class HeldFifo {
 public:
  explicit HeldFifo(const std::string& path) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path << ": " << errno;
  }
  ~HeldFifo() {
    if (fd_ >= 0) close(fd_);
  }
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;

  // Waits until the run has opened the FIFO for reading (a writer can open it
  // only then) and opens it, which leaves the run waiting for data. False,
  // after a test failure, when the run ended first.
  bool WaitForReader(const BackgroundRun& run) {
    for (;;) {
      fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ >= 0) break;
      if (errno != ENXIO || run.Ended()) {
        ADD_FAILURE() << "the run never opened " << path_ << " (" << errno << ")";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  // Gives the run the value and the end of the data.
  void Release(const std::string& value) {
    signal(SIGPIPE, SIG_IGN);  // the run may have gone
    size_t done = 0;
    while (done < value.size()) {
      const ssize_t w = write(fd_, value.data() + done, value.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// True when /proc/locks shows the process waiting for a lock.
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string pid_text = std::to_string(pid);
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string field;
    bool waiting = false;
    while (fields >> field) {
      if (field == "->") waiting = true;
      if (waiting && field == pid_text) return true;
    }
  }
  return false;
}

// Gives a run started second the moment it needs to reach the lock the first
// run holds: until it shows as waiting, or it ended, or 300 ms passed. Either
// order of the two runs is a valid outcome, so this only makes the order
// under test the likely one.
void LetItReachTheLock(const BackgroundRun& run) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!WaitsForALock(run.pid()) && !run.Ended() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool HasEntryStartingWith(const std::vector<std::string>& tags, const std::string& prefix) {
  return std::any_of(tags.begin(), tags.end(),
                     [&](const std::string& tag) { return tag.rfind(prefix, 0) == 0; });
}

// How a file is written, and what the second run does.
struct Row {
  const char* name;
  bool ogg;
  unsigned padding;           // of the file before the runs
  size_t value_size;          // of the tags the runs set
  bool second_is_replaygain;  // --add-replay-gain instead of a second tag
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

const Row kRows[] = {
    {"InPlace", false, 65536, 100, false},
    // Tags larger than the padding: each write rewrites the whole file.
    {"Rewrite", false, 64, 20000, false},
    {"OggFlac", true, 0, 100, false},
    {"ReplayGain", false, 65536, 100, true},
};

class EditSessionConcurrencyTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const Row& row = GetParam();
    spec_.ogg = row.ogg;
    name_ = row.ogg ? "a.oga" : "a.flac";
    file_ = dir_.File(name_);
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
    if (row.padding != 0) blocks.push_back(MakePaddingBlock(row.padding));
    ASSERT_TRUE(MakeFlacFile(file_, spec_, blocks));
    x_value_ = std::string(row.value_size, 'x');
    b_value_ = std::string(row.value_size, 'b');
    WriteFile(dir_.File("b.txt"), b_value_);
    options_.cwd = dir_.path();
  }

  // The run that waits on the FIFO: it has read the file when it opens it.
  std::vector<std::string> FirstArgs() const { return {"--set-tag-from-file=X=x.fifo", name_}; }
  std::vector<std::string> SecondArgs() const {
    if (GetParam().second_is_replaygain) return {"--add-replay-gain", name_};
    return {"--set-tag-from-file=B=b.txt", name_};
  }

  // A sound file: it decodes, its MD5 checks, its samples are the ones encoded.
  void ExpectSoundFile() {
    std::vector<int32_t> samples;
    EXPECT_TRUE(DecodeSamples(file_, spec_.ogg, &samples)) << "the file is damaged";
    EXPECT_TRUE(samples == SynthesizeSamples(spec_)) << "the audio changed";
  }

  // A change of the file by another program, not through tagsmith: a libFLAC
  // rewrite with a 20 KB tag (a new inode under the name), or, for Ogg FLAC,
  // other bytes written over the same inode.
  void WriteAsAnotherProgram() {
    const std::string plain = "PLAIN=" + std::string(20000, 'p');
    if (!spec_.ogg) {
      ASSERT_TRUE(SetFirstComments(file_, {"TITLE=t", plain}));
      return;
    }
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=t", plain}));
    ASSERT_TRUE(MakeFlacFile(dir_.File("other.oga"), spec_, blocks));
    WriteFile(file_, ReadFile(dir_.File("other.oga")));
  }

  TempDir dir_;
  AudioSpec spec_;
  std::string name_;
  std::string file_;
  std::string x_value_;
  std::string b_value_;
  RunOptions options_;
};

TEST_P(EditSessionConcurrencyTest, SecondRunWaitsForTheFirst) {
  HeldFifo fifo(dir_.File("x.fifo"));
  BackgroundRun first(FirstArgs(), options_);
  ASSERT_TRUE(fifo.WaitForReader(first));
  BackgroundRun second(SecondArgs(), options_);
  LetItReachTheLock(second);
  fifo.Release(x_value_);
  const RunResult a = first.Finish();
  const RunResult b = second.Finish();
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.err, "");
  EXPECT_EQ(b.status, 0);
  ExpectSoundFile();
  const std::vector<std::string> tags = FirstCommentEntries(file_, spec_.ogg);
  if (GetParam().second_is_replaygain) {
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "X=" + x_value_), 1) << "the X tag was lost";
    EXPECT_TRUE(HasEntryStartingWith(tags, "REPLAYGAIN_TRACK_GAIN="))
        << "the ReplayGain tags were lost";
    return;
  }
  const std::string x = "X=" + x_value_, b_tag = "B=" + b_value_;
  const bool first_then_second = tags == std::vector<std::string>{"TITLE=t", x, b_tag};
  const bool second_then_first = tags == std::vector<std::string>{"TITLE=t", b_tag, x};
  EXPECT_TRUE(first_then_second || second_then_first)
      << "the tags of no serial order: " << tags.size() << " tags, X "
      << std::count(tags.begin(), tags.end(), x) << " times, B "
      << std::count(tags.begin(), tags.end(), b_tag) << " times";
}

TEST_P(EditSessionConcurrencyTest, SecondRunGivesUpAfterTheLockWait) {
  HeldFifo fifo(dir_.File("x.fifo"));
  BackgroundRun first(FirstArgs(), options_);
  ASSERT_TRUE(fifo.WaitForReader(first));
  RunOptions waiting_one_second = options_;
  waiting_one_second.env["TAGSMITH_LOCK_WAIT"] = "1";
  // The first run holds the lock until the FIFO is released, after the
  // second run ended.
  const RunResult b = RunTagsmith(SecondArgs(), waiting_one_second);
  fifo.Release(x_value_);
  const RunResult a = first.Finish();
  const std::string refusal =
      name_ + ": ERROR: the file is locked by another edit; gave up waiting after 1 s\n";
  if (GetParam().second_is_replaygain) {
    EXPECT_NE(b.err.find(refusal), std::string::npos) << b.err;
  } else {
    EXPECT_EQ(b.err, refusal);
  }
  EXPECT_EQ(b.out, "");
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(a.status, 0);
  ExpectSoundFile();
  EXPECT_TRUE((FirstCommentEntries(file_, spec_.ogg) ==
               std::vector<std::string>{"TITLE=t", "X=" + x_value_}))
      << "the file holds more than the first run's edit";
}

TEST_P(EditSessionConcurrencyTest, ChangeByAnotherProgramBetweenReadAndWriteIsKept) {
  HeldFifo fifo(dir_.File("x.fifo"));
  std::vector<std::string> args = FirstArgs();
  // The ReplayGain row: the run that waits also adds ReplayGain.
  if (GetParam().second_is_replaygain) args.insert(args.begin(), "--add-replay-gain");
  BackgroundRun run(args, options_);
  ASSERT_TRUE(fifo.WaitForReader(run));
  ASSERT_NO_FATAL_FAILURE(WriteAsAnotherProgram());
  const std::string written = ReadFile(file_);
  fifo.Release(x_value_);
  const RunResult r = run.Finish();
  const std::string refusal =
      name_ + ": ERROR: the file changed while it was being edited; nothing was written\n";
  if (GetParam().second_is_replaygain) {
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err, refusal);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ReadFile(file_) == written) << "the other program's change was not kept";
  ExpectSoundFile();
}

INSTANTIATE_TEST_SUITE_P(Writes, EditSessionConcurrencyTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// What signals sent at random moments into in-place edits left.
struct SignalTally {
  int old_files = 0;
  int new_files = 0;
  int torn_files = 0;   // after the next run, which puts a journal back
  int torn_before = 0;  // as the signal left them, before that run
  int put_back = 0;     // journals the next run put back
  int ended_by_signal = 0;
};

// The in-place edits that a kill may cut short, each writing far more than
// a page: a one-tag edit that moves a 16 MB cover standing after the tags, a
// 1,000,000-byte tag set into 3 MB of padding, and a 1,000,000-byte tag
// replaced by another of the same length.
enum class InPlaceEdit { kMovesACover, kTagIntoPadding, kReplacesATag };

// A 16 MB front cover (a block holds less than 16 MiB).
BlockPtr MakeCover() {
  std::string cover;
  cover.resize(16000000);
  for (size_t i = 0; i < cover.size(); ++i) cover[i] = static_cast<char>(i * 7 + i / 4096);
  return MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png", "", 1, 1, 24,
                          0, cover);
}

std::string Lyrics(char letter) {
  std::string lyrics;
  while (lyrics.size() < 1000000) lyrics += std::string("l") + letter + " line\n";
  lyrics.resize(1000000);
  return lyrics;
}

// Makes the file before the edit at path; returns the edit's arguments.
std::vector<std::string> MakeInPlaceEdit(InPlaceEdit edit, const TempDir& dir,
                                         const std::string& path) {
  std::vector<BlockPtr> blocks;
  std::vector<std::string> args;
  WriteFile(dir.File("lyrics.txt"), Lyrics('a'));
  const std::string from_file = "--set-tag-from-file=LYRICS=" + dir.File("lyrics.txt");
  switch (edit) {
    case InPlaceEdit::kMovesACover: {
      blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
      blocks.push_back(MakeCover());
      blocks.push_back(MakePaddingBlock(65536));
      args = {"--set-tag=GENRE=" + std::string(100, 'g')};
      break;
    }
    case InPlaceEdit::kTagIntoPadding:
      blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
      blocks.push_back(MakePaddingBlock(3 << 20));
      args = {from_file};
      break;
    case InPlaceEdit::kReplacesATag:
      blocks.push_back(MakeVorbisCommentBlock({"TITLE=t", "LYRICS=" + Lyrics('b')}));
      blocks.push_back(MakePaddingBlock(65536));
      args = {"--remove-tag=LYRICS", from_file};
      break;
  }
  EXPECT_TRUE(MakeFlacFile(path, {}, blocks));
  return args;
}

// Runs `runs` in-place edits of the kind, each on a copy of the file, several
// at once, and sends each one of the signals (in turn) at a random moment:
// half of them anywhere in the run, half within a few milliseconds after the
// file is first seen changed, where the write is. Each file is then compared
// with the old file and with the new one (made by one run that nothing
// interrupted), before and after the next run on it (a run that changes
// nothing, which puts back a journal a kill left). With `expect_whole`, a
// file torn after that run, or a status other than 0 or death by the signal,
// fails the test; a signal that can be held must leave the file whole at
// once.
SignalTally SendSignalsIntoInPlaceEdits(InPlaceEdit kind, const std::vector<int>& signals, int runs,
                                        bool expect_whole) {
  SignalTally tally;
  const TempDir dir;
  const std::string original = dir.File("original.flac");
  std::vector<std::string> edit = MakeInPlaceEdit(kind, dir, original);
  WriteFile(dir.File("lyrics.txt"), Lyrics('c'));

  const std::string old_bytes = ReadFile(original);
  const std::string expected = dir.File("expected.flac");
  WriteFile(expected, old_bytes);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> args = edit;
  args.push_back(expected);
  const RunResult plain = RunTagsmith(args);
  // Only aims the signals: the moments cover the whole run and more.
  const auto run_time = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(plain.status, 0) << plain.err;
  const std::string new_bytes = ReadFile(expected);
  EXPECT_EQ(new_bytes.size(), old_bytes.size()) << "not an in-place edit";
  EXPECT_NE(new_bytes, old_bytes);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(run_time * 3);
  std::uniform_int_distribution<long> anywhere(0, std::max<long>(whole_run.count(), 1000));
  std::uniform_int_distribution<long> into_the_write(0, 300);
  constexpr int kAtOnce = 8;
  const timespec long_ago[2] = {{1, 0}, {1, 0}};
  const std::string put_back = "WARNING: an earlier edit of the file was interrupted";
  for (int first = 0; first < runs; first += kAtOnce) {
    struct Trial {
      std::string file;
      int signal;
      bool after_first_change;
      bool sent = false;
      std::optional<std::chrono::steady_clock::time_point> when;
      std::unique_ptr<BackgroundRun> run;
    };
    std::vector<Trial> trials;
    for (int i = first; i < std::min(runs, first + kAtOnce); ++i) {
      Trial trial;
      trial.file = dir.File("edit" + std::to_string(i - first) + ".flac");
      trial.signal = signals[static_cast<size_t>(i) % signals.size()];
      trial.after_first_change = i % 2 == 1;
      WriteFile(trial.file, old_bytes);
      // So that the first write shows, whatever the clock's grain.
      utimensat(AT_FDCWD, trial.file.c_str(), long_ago, 0);
      trials.push_back(std::move(trial));
    }
    for (Trial& trial : trials) {
      if (!trial.after_first_change) {
        trial.when = std::chrono::steady_clock::now() + std::chrono::microseconds(anywhere(random));
      }
      std::vector<std::string> trial_args = edit;
      trial_args.push_back(trial.file);
      trial.run = std::make_unique<BackgroundRun>(trial_args);
    }
    for (bool pending = true; pending;) {
      pending = false;
      for (Trial& trial : trials) {
        if (trial.sent) continue;
        const auto now = std::chrono::steady_clock::now();
        if (!trial.when) {
          struct stat st;
          if (stat(trial.file.c_str(), &st) == 0 && st.st_mtim.tv_sec != 1) {
            trial.when = now + std::chrono::microseconds(into_the_write(random));
          }
        }
        if (trial.when && now >= *trial.when) {
          kill(trial.run->pid(), trial.signal);
          trial.sent = true;
        } else if (trial.run->Ended()) {
          trial.sent = true;  // too late: nothing to interrupt
        } else {
          pending = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    for (Trial& trial : trials) {
      const RunResult r = trial.run->Finish();
      const std::string left = ReadFile(trial.file);
      const bool whole_at_once = left == old_bytes || left == new_bytes;
      tally.torn_before += !whole_at_once;
      const RunResult next = RunTagsmith({"--remove-tag=NO_SUCH_TAG", trial.file});
      tally.put_back += next.err.find(put_back) != std::string::npos;
      const std::string now = ReadFile(trial.file);
      const bool is_old = now == old_bytes, is_new = now == new_bytes;
      tally.old_files += is_old;
      tally.new_files += is_new;
      tally.torn_files += !is_old && !is_new;
      tally.ended_by_signal += r.status == 128 + trial.signal;
      if (!expect_whole) continue;
      EXPECT_TRUE(is_old || is_new) << "signal " << trial.signal << ": the file is torn";
      EXPECT_EQ(next.status, 0) << next.err;
      if (trial.signal != SIGKILL) {
        EXPECT_TRUE(whole_at_once) << "signal " << trial.signal << ": the file was torn";
        EXPECT_EQ(next.err, "");
      }
      EXPECT_TRUE(r.status == 0 || r.status == 128 + trial.signal)
          << "signal " << trial.signal << ": status " << r.status << ", " << r.err;
    }
    if (expect_whole) {
      EXPECT_EQ(FolderContents(dir.path()).size(), 3u + std::min(runs, kAtOnce))
          << "a leftover stayed";
    }
  }
  return tally;
}

TEST(EditSessionSignalTest, InterruptedInPlaceEditLeavesTheOldOrTheNewFile) {
  const SignalTally tally = SendSignalsIntoInPlaceEdits(InPlaceEdit::kTagIntoPadding,
                                                        {SIGINT, SIGTERM, SIGHUP}, 240, true);
  EXPECT_EQ(tally.torn_files, 0);
  EXPECT_GT(tally.ended_by_signal, 0) << "no signal arrived before a run ended";
}

// A kill cannot be held: the journal makes the file whole again at the next
// run. A few kills of each kind of edit here; the long count below.
TEST(EditSessionSignalTest, KilledInPlaceEditIsPutBackByTheNextRun) {
  for (InPlaceEdit kind :
       {InPlaceEdit::kMovesACover, InPlaceEdit::kTagIntoPadding, InPlaceEdit::kReplacesATag}) {
    const SignalTally tally = SendSignalsIntoInPlaceEdits(kind, {SIGKILL}, 24, true);
    EXPECT_EQ(tally.torn_files, 0) << static_cast<int>(kind);
  }
}

// Run by hand for the figures (--gtest_also_run_disabled_tests, see
// HACKING.md); it fails on any file torn after the next run.
TEST(EditSessionSignalTest, DISABLED_CountsFilesTornBySigkill) {
  const struct {
    InPlaceEdit kind;
    const char* name;
  } kKinds[] = {{InPlaceEdit::kMovesACover, "a one-tag edit moving a 16 MB cover"},
                {InPlaceEdit::kTagIntoPadding, "a 1,000,000-byte tag into 3 MB of padding"},
                {InPlaceEdit::kReplacesATag, "a 1,000,000-byte tag replaced"}};
  const int runs = getenv("TAGSMITH_KILLS") != nullptr ? atoi(getenv("TAGSMITH_KILLS")) : 320;
  for (const auto& k : kKinds) {
    const SignalTally tally = SendSignalsIntoInPlaceEdits(k.kind, {SIGKILL}, runs, true);
    printf(
        "SIGKILL into %d in-place edits, %s: %d torn as the kill left them, %d journals put "
        "back by the next run; then %d old, %d new, %d torn\n",
        runs, k.name, tally.torn_before, tally.put_back, tally.old_files, tally.new_files,
        tally.torn_files);
    fflush(stdout);
  }
}

// Another program that takes no lock (a child that writes a tag of the same
// length over the old one with pwrite, as a tagger saves one) changes the file
// at a random moment of an edit: a whole-file rewrite of a large file, and an
// in-place edit that moves a 16 MB cover. Its change is never lost with the
// edit exiting 0, and the audio always decodes.
TEST(UnlockedWriterTest, TheOtherProgramsChangeIsNeverLostWithSuccess) {
  const struct {
    const char* name;
    bool cover;
  } kRows[] = {{"rewrite of a large file", false}, {"in place with a 16 MB cover", true}};
  constexpr int kTrials = 24;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    AudioSpec spec;
    std::vector<BlockPtr> blocks;
    const std::string title(64, 't'), theirs(64, 'u');
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=" + title}));
    std::vector<std::string> args;
    if (row.cover) {
      blocks.push_back(MakeCover());
      blocks.push_back(MakePaddingBlock(65536));
      args = {"--set-tag=GENRE=" + std::string(100, 'g')};
    } else {
      spec.signal = Signal::kNoise;
      spec.total_samples = 44100 * 30;
      args = {"--set-tag=GENRE=" + std::string(100, 'g')};  // no padding: a rewrite
    }
    const std::string original = dir.File("original.flac");
    ASSERT_TRUE(MakeFlacFile(original, spec, blocks));
    const std::string old_bytes = ReadFile(original);
    const size_t at = old_bytes.find("TITLE=" + title);
    ASSERT_NE(at, std::string::npos);
    const off_t value_at = static_cast<off_t>(at + 6);
    const std::vector<int32_t> samples = SynthesizeSamples(spec);
    const std::string file = dir.File("a.flac");
    args.push_back(file);

    WriteFile(file, old_bytes);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTagsmith(args).status, 0);
    const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_EQ(ReadFile(file).size(), old_bytes.size() + (row.cover ? 0 : 100 + 4 + 6))
        << "not the kind of write meant";

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, run_time.count() * 3 / 2);
    int refused = 0, written = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      WriteFile(file, old_bytes);
      const timespec long_ago[2] = {{1, 0}, {1, 0}};  // so that any write shows
      utimensat(AT_FDCWD, file.c_str(), long_ago, 0);
      const long wait = moment(random);
      BackgroundRun run(args);
      fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        const bool ok = fd >= 0 && pwrite(fd, theirs.data(), theirs.size(), value_at) ==
                                       static_cast<ssize_t>(theirs.size());
        _exit(ok ? 0 : 1);
      }
      int child_status = 0;
      waitpid(child, &child_status, 0);
      const RunResult r = run.Finish();
      ASSERT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);
      std::vector<int32_t> decoded;
      EXPECT_TRUE(DecodeSamples(file, false, &decoded) && decoded == samples)
          << "trial " << trial << ": the audio is damaged";
      const std::vector<std::string> tags = FirstCommentEntries(file);
      const bool kept = std::find(tags.begin(), tags.end(), "TITLE=" + theirs) != tags.end();
      const bool ours = HasEntryStartingWith(tags, "GENRE=");
      if (r.status == 0) {
        ++written;
        EXPECT_TRUE(kept) << "trial " << trial << " (" << wait
                          << " us): the other program's change was lost";
        EXPECT_TRUE(ours);
      } else if (r.err.find("while it was being replaced") != std::string::npos) {
        // The other write came between the last look and the rename: it went
        // with the old file, and the run says so.
        ++refused;
        EXPECT_EQ(r.err, file +
                             ": ERROR: another program wrote to the file while it was being "
                             "replaced; the file holds this edit, without that program's change\n");
        EXPECT_TRUE(!row.cover && ours && !kept) << "trial " << trial;
      } else {
        ++refused;
        EXPECT_EQ(r.err, file +
                             ": ERROR: the file changed while it was being edited; nothing was "
                             "written\n");
        EXPECT_TRUE(kept && !ours) << "trial " << trial << ": not as the other program left it";
      }
    }
    EXPECT_EQ(refused + written, kTrials);
  }
}

// The complete new file an interrupted copy-back leaves beside the file:
// the first 32 bytes of its name, then the inode number of the file it was
// to be copied into.
std::string CopyBackLeftover(const std::string& folder, const std::string& name, ino_t inode) {
  char hex[32];
  snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(inode));
  return folder + "/" + name.substr(0, 32) + ".tagsmith-copy-" + hex;
}

class CopyBackLeftoverTest : public ::testing::Test {
 protected:
  // Makes folder/name with padding for an in-place edit; returns its inode.
  ino_t Make(const std::string& name) {
    EXPECT_TRUE(MakePaddedFlacFile(folder_ + "/" + name));
    struct stat st = {};
    EXPECT_EQ(stat((folder_ + "/" + name).c_str(), &st), 0);
    return st.st_ino;
  }

  TempDir dir_;
  // Without links on the way, so that the leftover's path is the one named.
  const std::string folder_ = std::filesystem::canonical(dir_.path()).string();
};

// Every kind of run that may write the file looks for it: a shorthand edit,
// a major operation, ReplayGain.
const std::vector<std::vector<std::string>> kEdits = {
    {"--set-tag=GENRE=Rock"}, {"--remove", "--block-type=PADDING"}, {"--add-replay-gain"}};

TEST_F(CopyBackLeftoverTest, NextEditFindsTheCompleteCopyAndRefuses) {
  for (const std::string name : {"a.flac", "a-name-of-more-than-thirty-two-bytes.flac"}) {
    for (const std::vector<std::string>& edit : kEdits) {
      SCOPED_TRACE(name + " " + edit[0]);
      const std::string file = folder_ + "/" + name;
      const std::string leftover = CopyBackLeftover(folder_, name, Make(name));
      WriteFile(leftover, ReadFile(file));
      const FileSnapshot before = Snapshot(file), copy = Snapshot(leftover);
      std::vector<std::string> args = edit;
      args.push_back(file);
      const RunResult r = RunTagsmith(args);
      const std::string refusal = file +
                                  ": ERROR: an earlier edit was interrupted while copying the "
                                  "new file back; the complete file is " +
                                  leftover +
                                  ": put it in place of this one or remove it, then run again\n";
      if (edit[0] == "--add-replay-gain") {
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err, refusal);
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(Snapshot(file) == before) << "the file was written";
      EXPECT_TRUE(Snapshot(leftover) == copy) << "the complete copy was touched";
      std::filesystem::remove(leftover);
      std::filesystem::remove(file);
    }
  }
}

TEST_F(CopyBackLeftoverTest, CopyForAnotherInodeIsNotTaken) {
  const std::string file = folder_ + "/a.flac";
  Make("a.flac");
  const std::string leftover = CopyBackLeftover(folder_, "a.flac", Make("b.flac"));
  WriteFile(leftover, ReadFile(folder_ + "/b.flac"));
  const FileSnapshot copy = Snapshot(leftover);
  for (const std::vector<std::string>& edit : kEdits) {
    std::vector<std::string> args = edit;
    args.push_back(file);
    const RunResult r = RunTagsmith(args);
    EXPECT_EQ(r.err, "") << edit[0];
    EXPECT_EQ(r.status, 0) << edit[0];
  }
  const std::vector<std::string> tags = FirstCommentEntries(file);
  EXPECT_TRUE(HasEntryStartingWith(tags, "GENRE=Rock"));
  EXPECT_TRUE(HasEntryStartingWith(tags, "REPLAYGAIN_TRACK_GAIN="));
  EXPECT_TRUE(Snapshot(leftover) == copy) << "another file's copy was touched";
}

}  // namespace
