// ReplayGain over a library with bad files in it: each album stands or falls
// on its own, a failed write stops no other file, --json tells which file
// failed, and an album larger than the descriptor limit still gets its tags.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_lines.h"
#include "support/ogg_pages.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

using Strings = std::vector<std::string>;

// The first pages of an Ogg Vorbis and an Ogg Opus file: their codecs'
// identification and comment headers, which is all a reader looks at before
// it knows the file holds no FLAC.
std::string VorbisFile() {
  return MakeOggStream(
      5, {std::string("\x01vorbis", 7) + std::string(23, '\1'), std::string("\x03vorbis", 7)});
}

std::string OpusFile() {
  return MakeOggStream(
      6, {std::string("OpusHead", 8) + std::string(11, '\1'), "OpusTags" + std::string(8, '\0')});
}

void DamageAudio(const std::string& path) {
  std::string bytes = ReadFile(path);
  const size_t at = bytes.size() - AudioFrames(path).size() / 2;
  for (size_t i = at; i < at + 32; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  WriteFile(path, bytes);
}

// A folder where permissions hold for the runs: as root, they run as the
// unprivileged user, who owns what the test makes with Own().
class ReplayGainLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) {
      if (!unprivileged_.usable()) GTEST_SKIP() << unprivileged_.why_unusable();
      root_ = unprivileged_.path();
      options_ = unprivileged_.Options();
    } else {
      root_ = temp_.path();
    }
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  void Own(const std::string& name) const {
    if (geteuid() == 0) {
      ASSERT_EQ(chown(Path(name).c_str(), UnprivilegedUid(), UnprivilegedUid()), 0) << name;
    }
  }

  void Folder(const std::string& name) const {
    ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0) << name;
    Own(name);
  }

  // A track of the album, its sound set by n; with padding, its tags are
  // written in place.
  void Track(const std::string& name, int n, bool padded = false) const {
    AudioSpec spec;
    spec.total_samples = 44100;
    spec.frequency = 200.0 + 100.0 * n;
    spec.amplitude = 0.05 * (1 + n % 9);
    std::vector<BlockPtr> blocks;
    if (padded) blocks.push_back(MakePaddingBlock(4096));
    ASSERT_TRUE(MakeFlacFile(Path(name), spec, blocks));
    Own(name);
  }

  void Album(const std::string& folder, int tracks, int first) const {
    Folder(folder);
    for (int t = 0; t < tracks; ++t) Track(folder + "/" + std::to_string(t) + ".flac", first + t);
  }

  // Copies an album's files into a folder of their own and tags them there
  // in a run of their own: what the library's run must give each of them.
  std::map<std::string, std::string> TaggedAlone(const std::string& folder, const Strings& names,
                                                 const std::string& copy,
                                                 const Strings& options = {}) const {
    Folder(copy);
    for (const std::string& name : names) {
      WriteFile(Path(copy + "/" + name), ReadFile(Path(folder + "/" + name)));
      Own(copy + "/" + name);
    }
    Strings args = options;
    args.push_back("--add-replay-gain");
    args.push_back(Path(copy));
    const RunResult r = RunTagsmith(args, options_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> bytes;
    for (const std::string& name : names) bytes[name] = ReadFile(Path(copy + "/" + name));
    return bytes;
  }

  TempDir temp_;
  UnprivilegedDir unprivileged_;
  std::string root_;
  RunOptions options_;
};

TEST_F(ReplayGainLibraryTest, EachBadFileFailsItsOwnAlbumOnly) {
  Folder("lib");
  const Strings tracks = {"0.flac", "1.flac"};
  // Good albums first and last, a bad one in each folder between them.
  Album("lib/A", 2, 0);
  Album("lib/Z", 2, 5);
  Folder("lib/Text");
  WriteFile(Path("lib/Text/x.flac"), "not a FLAC file at all\n");
  Own("lib/Text/x.flac");
  Album("lib/Damaged", 2, 2);
  DamageAudio(Path("lib/Damaged/1.flac"));
  Album("lib/Unreadable", 1, 3);
  ASSERT_EQ(chmod(Path("lib/Unreadable/0.flac").c_str(), 0), 0);
  // No padding and a folder the run may not write to: the rewrite fails.
  Album("lib/Unwritable", 1, 4);
  Folder("lib/Vorbis");
  WriteFile(Path("lib/Vorbis/x.ogg"), VorbisFile());
  Own("lib/Vorbis/x.ogg");
  Folder("lib/Opus");
  WriteFile(Path("lib/Opus/x.ogg"), OpusFile());
  Own("lib/Opus/x.ogg");
  const std::map<std::string, std::string> a = TaggedAlone("lib/A", tracks, "refA");
  const std::map<std::string, std::string> z = TaggedAlone("lib/Z", tracks, "refZ");
  ASSERT_EQ(chmod(Path("lib/Unwritable").c_str(), 0555), 0);

  const RunResult r = RunTagsmith({"--add-replay-gain", Path("lib")}, options_);
  ASSERT_EQ(chmod(Path("lib/Unwritable").c_str(), 0755), 0);
  EXPECT_EQ(r.status, 1) << r.err;
  for (const std::string& name : tracks) {
    EXPECT_TRUE(ReadFile(Path("lib/A/" + name)) == a.at(name)) << name;
    EXPECT_TRUE(ReadFile(Path("lib/Z/" + name)) == z.at(name)) << name;
  }
  // Each bad file is named in an error of its own; no good file is named.
  const Strings lines = Lines(r.err);
  const auto named = [&](const std::string& name) {
    for (const std::string& line : lines) {
      if (line.rfind(Path(name) + ": ERROR: ", 0) == 0) return true;
    }
    return false;
  };
  for (const char* bad : {"lib/Text/x.flac", "lib/Damaged/1.flac", "lib/Unreadable/0.flac",
                          "lib/Unwritable/0.flac"}) {
    EXPECT_TRUE(named(bad)) << bad << "\n" << r.err;
  }
  EXPECT_NE(r.err.find(Path("lib/Unwritable/0.flac") + ": ERROR: writing tags ("),
            std::string::npos)
      << r.err;
  // An Ogg file that holds no FLAC is either named or passed over by the
  // folder walk; it never stops another album.
  for (const char* other : {"lib/Vorbis/x.ogg", "lib/Opus/x.ogg"}) {
    if (r.err.find(Path(other)) != std::string::npos) {
      EXPECT_TRUE(named(other)) << r.err;
    }
  }
  for (const char* good : {"lib/A/", "lib/Z/"}) {
    EXPECT_EQ(r.err.find(Path(good)), std::string::npos) << good << "\n" << r.err;
  }
  // The damaged album was analysed, and failed, as a whole: nothing written,
  // and its good file named as left out.
  EXPECT_NE(r.err.find(Path("lib/Damaged/0.flac") + ": ERROR: --add-replay-gain left out: " +
                       Path("lib/Damaged/1.flac") + ", of the same album, failed\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(FirstCommentEntries(Path("lib/Damaged/0.flac")).empty());
}

// Named on the command line, files that are not FLAC make their album fail
// and leave the folders' albums alone.
TEST_F(ReplayGainLibraryTest, NamedOggFileOfAnotherCodecFailsOnlyItsAlbum) {
  Album("A", 2, 0);
  const std::map<std::string, std::string> a = TaggedAlone("A", {"0.flac", "1.flac"}, "refA");
  for (const auto& [name, bytes] :
       {std::pair("v.ogg", VorbisFile()), std::pair("o.oga", OpusFile())}) {
    WriteFile(Path(name), bytes);
    Own(name);
    const RunResult r = RunTagsmith({"--add-replay-gain", Path(name), Path("A")}, options_);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err.rfind(Path(name) + ": ERROR: reading metadata", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(Path("A/")), std::string::npos) << r.err;
    for (const char* track : {"0.flac", "1.flac"}) {
      EXPECT_TRUE(ReadFile(Path(std::string("A/") + track)) == a.at(track)) << name << " " << track;
    }
  }
}

// The second of three files cannot be written (it must be rewritten whole,
// in a folder the run may not write to, where the others are written in
// place): the first and the third get the album's tags all the same, and
// only the second is named.
TEST_F(ReplayGainLibraryTest, AFailedWriteStopsNoOtherFileOfTheAlbum) {
  Folder("A");
  const Strings tracks = {"0.flac", "1.flac", "2.flac"};
  for (int t = 0; t < 3; ++t) Track("A/" + tracks[t], t, /*padded=*/t != 1);
  const std::string before = ReadFile(Path("A/1.flac"));
  for (const Strings& version : {Strings{}, Strings{"--ebu-r128"}}) {
    const std::map<std::string, std::string> alone =
        TaggedAlone("A", tracks, "ref" + std::to_string(version.size()), version);
    ASSERT_EQ(chmod(Path("A").c_str(), 0555), 0);
    Strings args = version;
    args.push_back("--add-replay-gain");
    args.push_back(Path("A"));
    const RunResult r = RunTagsmith(args, options_);
    ASSERT_EQ(chmod(Path("A").c_str(), 0755), 0);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, Path("A/1.flac") + ": ERROR: cannot create a temporary file in " + Path("A") +
                         "/: Permission denied\n" + Path("A/1.flac") +
                         ": ERROR: writing tags (FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE)\n")
        << args[0];
    EXPECT_TRUE(ReadFile(Path("A/1.flac")) == before) << args[0];
    EXPECT_TRUE(ReadFile(Path("A/0.flac")) == alone.at("0.flac")) << args[0];
    EXPECT_TRUE(ReadFile(Path("A/2.flac")) == alone.at("2.flac")) << args[0];
  }
}

// Through the whole run (folder walk, first read, decode, write), each file
// is opened once, as strace sees it: in a library of more files than the
// descriptor limit leaves room for, each album fitting, and Ogg FLAC files
// named beside it (a folder walk opens an Ogg file once more, to pass over
// one that holds no FLAC).
TEST(ReplayGainOpensTest, EachFileIsOpenedOnce) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  TempDir dir;
  Strings files;
  ASSERT_EQ(mkdir(dir.File("lib").c_str(), 0755), 0);
  for (int a = 0; a < 8; ++a) {
    const std::string album = "lib/" + std::to_string(a);
    ASSERT_EQ(mkdir(dir.File(album).c_str(), 0755), 0);
    for (int i = 0; i < 5; ++i) {
      AudioSpec spec;
      spec.total_samples = 22050;
      spec.amplitude = 0.1 * (i + 1);
      files.push_back(dir.File(album + "/" + std::to_string(i) + ".flac"));
      ASSERT_TRUE(MakeFlacFile(files.back(), spec));
    }
  }
  Strings named;
  for (int i = 0; i < 2; ++i) {
    AudioSpec spec;
    spec.total_samples = 22050;
    spec.ogg = true;
    named.push_back(dir.File(std::to_string(i) + ".oga"));
    ASSERT_TRUE(MakeFlacFile(named.back(), spec));
  }
  files.insert(files.end(), named.begin(), named.end());
  const std::string log = dir.File("trace");
  // With other operations before ReplayGain, each file's session goes on
  // from their write to ReplayGain's last write, a rewrite's too (these
  // files have no padding, and the Ogg FLAC ones are always rewritten), and
  // from one ReplayGain operation to the next: when all of the run's files
  // fit under the descriptor limit, as here.
  const struct {
    Strings operation;
    bool limited;
  } kRuns[] = {
      {{"--add-replay-gain"}, true},
      {{"--ebu-r128", "--add-replay-gain"}, true},
      {{"--scan-replay-gain", "--skip-tagged"}, true},
      {{"--set-tag=A=b", "--add-replay-gain"}, false},
      {{"--show-tag=TITLE", "--scan-replay-gain"}, false},
      {{"--remove-replay-gain", "--add-replay-gain"}, false},
      {{"--scan-replay-gain", "--set-tag=A=c", "--ebu-r128", "--add-replay-gain"}, false},
      {{"--scan-replay-gain", "--ebu-r128", "--add-replay-gain"}, false},
  };
  for (const auto& [operation, limited] : kRuns) {
    Strings args = {"-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log, TAGSMITH_BINARY};
    args.insert(args.end(), operation.begin(), operation.end());
    args.push_back(dir.File("lib"));
    args.insert(args.end(), named.begin(), named.end());
    RunOptions options;
    options.binary = "/usr/bin/strace";
    if (limited) options.max_descriptors = 64;
    const RunResult r = RunTagsmith(args, options);
    // No tracing here (strace refused, or a sanitizer's runtime that cannot
    // run traced).
    if (r.status != 0 && (!FileExists(log) || r.err.find("ptrace") != std::string::npos)) {
      GTEST_SKIP() << r.err;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string trace = ReadFile(log);
    for (const std::string& file : files) {
      size_t opens = 0;
      for (size_t at = trace.find('"' + file + '"'); at != std::string::npos;
           at = trace.find('"' + file + '"', at + 1)) {
        ++opens;
      }
      EXPECT_EQ(opens, 1u) << ::testing::PrintToString(operation) << " " << file;
    }
  }
}

// An album of more files than the descriptor limit leaves room for: those
// that do not fit are opened again for their decode and their write, and
// the album gets exactly the tags a run without the limit gives it.
TEST(ReplayGainDescriptorLimitTest, AlbumOfMoreFilesThanDescriptorsIsTaggedAsWithout) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  TempDir dir;
  for (const char* folder : {"Big", "Ref"}) ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0);
  Strings names;
  for (int i = 0; i < 200; ++i) {
    AudioSpec spec;
    spec.total_samples = 22050;  // long enough for a ReplayGain 2.0 track gain
    spec.frequency = 100.0 + 10.0 * i;
    spec.amplitude = 0.01 * (1 + i % 50);
    names.push_back(std::to_string(1000 + i) + ".flac");
    ASSERT_TRUE(MakeFlacFile(dir.File("Big/" + names.back()), spec));
  }
  // Both versions; and with other operations first, whose sessions go on
  // to ReplayGain as far as the limit allows, the others opened again.
  const Strings kRuns[] = {
      {"--add-replay-gain"},
      {"--add-replay-gain", "--ebu-r128"},
      {"--set-tag=X=1", "--add-replay-gain"},
      {"--remove-replay-gain", "--scan-replay-gain", "--ebu-r128", "--add-replay-gain"},
  };
  for (const Strings& run : kRuns) {
    const std::string what = ::testing::PrintToString(run);
    for (const std::string& name : names) {
      WriteFile(dir.File("Ref/" + name), ReadFile(dir.File("Big/" + name)));
    }
    Strings args = run;
    args.push_back(dir.File("Ref"));
    const RunResult ref = RunTagsmith(args);
    ASSERT_EQ(ref.status, 0) << ref.err;
    RunOptions limited;
    limited.max_descriptors = 64;
    args.back() = dir.File("Big");
    const RunResult r = RunTagsmith(args, limited);
    EXPECT_EQ(r.err.substr(0, 500), "") << what;
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out.size(), ref.out.size()) << what;
    for (const std::string& name : names) {
      ASSERT_TRUE(ReadFile(dir.File("Big/" + name)) == ReadFile(dir.File("Ref/" + name)))
          << what << " " << name;
    }
  }
}

// --json: the file whose analysis failed is "failed", with its message, and
// an album with a missing file still has its object, "failed".
TEST(ReplayGainJsonTest, TheFailedFileAndItsAlbumSaySo) {
  TempDir dir;
  const std::string good = dir.File("good.flac"), broken = dir.File("broken.flac");
  AudioSpec spec;
  spec.total_samples = 44100;
  ASSERT_TRUE(MakeFlacFile(good, spec));
  ASSERT_TRUE(MakeFlacFile(broken, spec));
  DamageAudio(broken);
  const std::string missing = dir.File("missing.flac");
  // A rate neither version takes fails the album's format check.
  const std::string slow = dir.File("slow.flac");
  ASSERT_TRUE(EncodeSamples(slow, 8, 1, 16, std::vector<int32_t>(64, 1000)));
  for (const char* version : {"1.0", "2.0"}) {
    for (const std::string& bad : {broken, missing, slow}) {
      Strings args = {"--json", "--add-replay-gain", good, bad};
      if (version == std::string("2.0")) args.insert(args.begin(), "--ebu-r128");
      const RunResult r = RunTagsmith(args);
      EXPECT_EQ(r.status, 1);
      const std::vector<nlohmann::json> lines = ParseJsonLines(r.out);
      ASSERT_EQ(lines.size(), 3u) << version << " " << bad << "\n" << r.out;
      for (const nlohmann::json& line : lines) EXPECT_EQ(SchemaErrors(line), "") << line.dump();
      EXPECT_EQ(lines[0]["file"], good);
      // Beside a file that cannot be read, one whose analysis failed or one
      // the album cannot take, a file is left out, and says so.
      EXPECT_EQ(lines[0]["status"], "failed") << version;
      EXPECT_EQ(lines[0]["messages"],
                nlohmann::json::array({good + ": ERROR: --add-replay-gain left out: " + bad +
                                       ", of the same album, failed"}))
          << version;
      EXPECT_EQ(lines[1]["file"], bad);
      EXPECT_EQ(lines[1]["status"], "failed") << version << " " << bad;
      ASSERT_TRUE(lines[1].contains("messages")) << lines[1].dump();
      EXPECT_EQ(lines[1]["messages"][0].get<std::string>().rfind(bad + ": ERROR: ", 0), 0u);
      EXPECT_EQ(lines[2]["kind"], "album");
      EXPECT_EQ(lines[2]["status"], "failed") << version << " " << bad;
      EXPECT_EQ(lines[2]["files"], nlohmann::json::array({good, bad}));
      EXPECT_TRUE(FirstCommentEntries(good).empty());
    }
  }
}

// A file named twice, in one album or in two, is held and locked once at a
// time: the run neither waits for its own lock nor fails on it.
TEST(ReplayGainSameFileTest, AFileNamedTwiceDoesNotWaitForItself) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("A").c_str(), 0755), 0);
  const std::string one = dir.File("A/1.flac"), two = dir.File("A/2.flac");
  AudioSpec spec;
  spec.total_samples = 44100;
  ASSERT_TRUE(MakeFlacFile(one, spec));
  spec.amplitude = 0.2;
  ASSERT_TRUE(MakeFlacFile(two, spec));
  RunOptions options;
  options.env["TAGSMITH_LOCK_WAIT"] = "0";
  for (const Strings& files : {Strings{one, one}, Strings{dir.File("A"), two}}) {
    for (const char* operation : {"--add-replay-gain", "--scan-replay-gain"}) {
      Strings args = {operation};
      args.insert(args.end(), files.begin(), files.end());
      const RunResult r = RunTagsmith(args, options);
      EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << operation << " " << r.err;
      EXPECT_EQ(r.status, 0) << operation << " " << files[0];
    }
    EXPECT_EQ(FirstCommentEntries(files.back()).size(), 5u) << files[0];
  }
}

// With another operation, a file that fails it fails its album's ReplayGain
// without a second message, and the other albums get both.
TEST(ReplayGainWithOtherOperationsTest, AFileThatFailedEarlierFailsOnlyItsAlbum) {
  TempDir dir;
  for (const char* folder : {"lib", "lib/A", "lib/T"}) {
    ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0);
  }
  AudioSpec spec;
  spec.total_samples = 44100;
  ASSERT_TRUE(MakeFlacFile(dir.File("lib/A/1.flac"), spec));
  WriteFile(dir.File("lib/T/x.flac"), "text\n");
  const RunResult r = RunTagsmith({"--set-tag=GENRE=Jazz", "--add-replay-gain", dir.File("lib")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find(dir.File("lib/T/x.flac") + ": ERROR: reading metadata"), 0u) << r.err;
  EXPECT_EQ(r.err.find("ERROR", r.err.find("ERROR") + 1), std::string::npos) << r.err;
  const Strings tags = FirstCommentEntries(dir.File("lib/A/1.flac"));
  ASSERT_EQ(tags.size(), 6u);
  EXPECT_EQ(tags[0], "GENRE=Jazz");
  EXPECT_EQ(tags[2].rfind("REPLAYGAIN_TRACK_GAIN=", 0), 0u);
}

// Runs at once on one album of hard-linked files without padding, so that
// every edit copies its new bytes back into the file: ReplayGain holds each
// file, locked, from its first read to its write, so no edit changes the
// bytes it decodes, and every run succeeds in turn.
TEST(ReplayGainConcurrencyTest, EditsAtOnceNeverChangeTheAudioBeingDecoded) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("A").c_str(), 0755), 0);
  Strings files;
  std::vector<std::vector<int32_t>> audio;
  for (int i = 0; i < 3; ++i) {
    AudioSpec spec;
    spec.total_samples = 44100 * 2;
    spec.signal = Signal::kNoise;
    spec.amplitude = 0.1 * (i + 1);
    files.push_back(dir.File("A/" + std::to_string(i) + ".flac"));
    ASSERT_TRUE(MakeFlacFile(files.back(), spec));
    ASSERT_EQ(link(files.back().c_str(), dir.File(std::to_string(i) + ".link").c_str()), 0);
    audio.emplace_back();
    ASSERT_TRUE(DecodeSamples(files.back(), false, &audio.back()));
  }
  RunOptions options;
  options.env["TAGSMITH_LOCK_WAIT"] = "60";
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<BackgroundRun>> runs;
    for (int r = 0; r < 8; ++r) {
      Strings args;
      if (r % 2 == 0) {
        args = {r % 4 == 0 ? "--add-replay-gain" : "--scan-replay-gain", dir.File("A")};
        if (r % 4 == 0 && round % 2 == 1) args.insert(args.begin(), "--ebu-r128");
      } else {
        args = {"--set-tag=COMMENT=" + std::string(2000 + 100 * r, 'x')};
        args.insert(args.end(), files.begin(), files.end());
      }
      runs.push_back(std::make_unique<BackgroundRun>(args, options));
    }
    for (auto& run : runs) {
      const RunResult r = run->Finish();
      EXPECT_EQ(r.status, 0) << "round " << round << ": " << r.err;
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<int32_t> now;
    EXPECT_TRUE(DecodeSamples(files[i], false, &now)) << files[i];
    EXPECT_TRUE(now == audio[i]) << files[i];
  }
}

}  // namespace
