// The check of whole files: every kind of damage found, named with its
// place, among good files, in the order the files were given.
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/ogg_pages.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

// Where each frame of a native FLAC file starts, found by decoding it.
std::vector<uint64_t> FrameOffsets(const std::string& path) {
  struct Positions {
    FLAC__StreamDecoder* decoder;
    std::vector<uint64_t> ends;
  };
  DecoderPtr decoder(FLAC__stream_decoder_new());
  Positions positions{decoder.get(), {}};
  const auto write = [](const FLAC__StreamDecoder* d, const FLAC__Frame*,
                        const FLAC__int32* const[], void* data) {
    uint64_t end = 0;
    FLAC__stream_decoder_get_decode_position(d, &end);
    static_cast<Positions*>(data)->ends.push_back(end);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
  EXPECT_EQ(FLAC__stream_decoder_init_file(decoder.get(), path.c_str(), write, nullptr, error,
                                           &positions),
            FLAC__STREAM_DECODER_INIT_STATUS_OK);
  FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
  uint64_t start = 0;
  FLAC__stream_decoder_get_decode_position(decoder.get(), &start);
  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  std::vector<uint64_t> starts = {start};
  starts.insert(starts.end(), positions.ends.begin(), positions.ends.end() - 1);
  return starts;
}

class CheckCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 20 frames of 1152 samples and a last one of 576.
    spec_.total_samples = 1152 * 20 + 576;
    spec_.signal = Signal::kNoise;
  }
  RunResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.cwd = dir_.path();
    options.env = std::move(env);
    return RunTagsmith(args, options);
  }
  // A sound file with a seek table, a comment block and a picture.
  std::string MakeGood(const std::string& name, bool ogg = false) {
    AudioSpec spec = spec_;
    spec.ogg = ogg;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=One", "ARTIST=Someone"}));
    blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                      "front", 32, 32, 24, 0, MakePng()));
    EXPECT_TRUE(MakeFlacFile(dir_.File(name), spec, blocks));
    if (!ogg) {
      const RunResult r = Run({"--add-seekpoint=5x", name});
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return name;
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  AudioSpec spec_;
  TempDir dir_;
};

void Patch(const std::string& path, const std::function<void(std::string*)>& change) {
  std::string bytes = ReadFile(path);
  change(&bytes);
  WriteFile(path, bytes);
}

// One damaged file of the table: how it is made from the good one and the
// report it must get.
struct Damage {
  std::string name;
  std::function<void(const std::string& path)> make;
  std::string report;
};

std::vector<std::string> WithCheck(std::vector<std::string> names) {
  names.insert(names.begin(), "--check");
  return names;
}

TEST_F(CheckCliTest, FindsEveryDamageWithItsPlaceAmongGoodFilesInOrder) {
  const std::string good = MakeGood("good.flac");
  MakeGood("good.oga", /*ogg=*/true);
  const std::vector<uint64_t> frames = FrameOffsets(Path(good));
  ASSERT_EQ(frames.size(), 21u);
  const std::string size = std::to_string(ReadFile(Path(good)).size());
  const auto at = [&](size_t frame) { return std::to_string(frames[frame]); };
  const auto bytes = [](const std::function<void(std::string*)>& change) {
    return [change](const std::string& path) { Patch(path, change); };
  };
  // The audio of the good file with one sample changed, encoded again: every
  // frame and its CRC are sound, and the total is right; only the MD5 shows
  // that the audio is not what was stored.
  const auto other_audio = [&](const std::string& path) {
    std::vector<int32_t> samples = SynthesizeSamples(spec_);
    samples[5000] ^= 1;
    ASSERT_TRUE(EncodeSamples(path, spec_.sample_rate, spec_.channels, spec_.bits_per_sample,
                              samples, spec_.blocksize));
    const std::vector<BlockPtr> blocks = ReadBlocks(Path(good));
    ASSERT_TRUE(EditChain(path, [&](FLAC__Metadata_Chain* chain) {
      IteratorPtr it = NewIterator(chain);
      memcpy(FLAC__metadata_iterator_get_block(it.get())->data.stream_info.md5sum,
             blocks[0]->data.stream_info.md5sum, 16);
    }));
  };
  const std::vector<Damage> damages = {
      {"flipped.flac", bytes([&](std::string* b) { (*b)[frames[5] + 100] ^= 0x20; }),
       "flipped.flac: error: sample 5760, byte " + at(5) +
           ": a frame whose CRC does not match its contents\n"},
      {"truncated.flac", bytes([&](std::string* b) { b->resize(frames[15] + 50); }),
       "truncated.flac: error: block 0 (STREAMINFO): STREAMINFO says 23616 samples, the frames "
       "hold 17280\n"
       "truncated.flac: error: byte " +
           at(15) + ": the file ends 50 bytes into a frame: it is cut short\n"},
      {"removed.flac", bytes([&](std::string* b) { b->erase(frames[7], frames[8] - frames[7]); }),
       "removed.flac: error: sample 8064, byte " + at(7) +
           ": a frame is missing: the 1152 samples from sample 8064 are not in the file\n"
           // The frames after it moved, and the seek points that lead to them are wrong now.
           "removed.flac: error: block 1 (SEEKTABLE): seek point 2 (sample 9216) gives the "
           "offset " +
           std::to_string(frames[8] - frames[0]) + ", but its frame is at offset " +
           std::to_string(frames[7] - frames[0]) + "\n" +
           "removed.flac: error: block 1 (SEEKTABLE): seek point 3 (sample 13824) gives the "
           "offset " +
           std::to_string(frames[12] - frames[0]) + ", but its frame is at offset " +
           std::to_string(frames[12] - frames[0] - (frames[8] - frames[7])) + "\n" +
           "removed.flac: error: block 1 (SEEKTABLE): seek point 4 (sample 18432) gives the "
           "offset " +
           std::to_string(frames[16] - frames[0]) + ", but its frame is at offset " +
           std::to_string(frames[16] - frames[0] - (frames[8] - frames[7])) + "\n"},
      {"md5.flac", other_audio,
       "md5.flac: error: block 0 (STREAMINFO): the MD5 signature of the decoded audio is not the "
       "one stored\n"},
      {"total.flac",
       [&](const std::string& path) { ASSERT_TRUE(SetTotalSamples(path, 23616 + 1000)); },
       "total.flac: error: block 0 (STREAMINFO): STREAMINFO says 24616 samples, the frames hold "
       "23616\n"},
      {"seekpoint.flac",
       [](const std::string& path) {
         ASSERT_TRUE(EditChain(path, [](FLAC__Metadata_Chain* chain) {
           IteratorPtr it = NewIterator(chain);
           FLAC__metadata_iterator_next(it.get());
           FLAC__metadata_iterator_get_block(it.get())->data.seek_table.points[2].sample_number++;
         }));
       },
       "seekpoint.flac: error: block 1 (SEEKTABLE): seek point 2 (sample 9217) is not the first "
       "sample of a frame\n"},
      {"id3v2.flac", bytes([](std::string* b) {
         b->insert(0, std::string("ID3\4\0\0\0\0\0\12", 10) + std::string(10, '\0'));
       }),
       "id3v2.flac: warning: byte 0: an ID3v2 tag of 20 bytes before the FLAC stream\n"},
      {"id3v1.flac", bytes([](std::string* b) { b->append("TAG" + std::string(125, 'x')); }),
       "id3v1.flac: warning: byte " + size + ": an ID3v1 tag after the last frame\n"},
      {"junk.flac", bytes([](std::string* b) { b->append("some junk"); }),
       "junk.flac: warning: byte " + size + ": 9 bytes after the last frame that are no tag\n"},
      {"comments.flac",
       [](const std::string& path) {
         PatchBlock(path, FLAC__METADATA_TYPE_VORBIS_COMMENT, [](std::string* data) {
           SetLittleEndian32(data, CommentCountOffset(*data), 3);
         });
       },
       "comments.flac: error: block 2 (VORBIS_COMMENT): the block stores a count of 3 comments, "
       "but holds 2\n"},
      {"picture.flac",
       [](const std::string& path) {
         std::vector<BlockPtr> blocks;
         blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_BACK_COVER,
                                           "image/png", "", 16, 16, 24, 0, MakeJpeg()));
         ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
       },
       "picture.flac: error: block 4 (PICTURE): the picture data is not image/png (it starts as "
       "image/jpeg does)\n"},
      {"page.oga", bytes([](std::string* b) {
         // A byte of the fifth page's body: its checksum no longer matches.
         const std::vector<std::string> pages = SplitOggPages(*b);
         ASSERT_GT(pages.size(), 5u);
         size_t offset = 0;
         for (size_t i = 0; i < 4; ++i) offset += pages[i].size();
         (*b)[offset + 100] ^= 0x01;
       }),
       "page.oga: error: block 0 (STREAMINFO): the MD5 signature of the decoded audio is not the "
       "one stored\n"
       "page.oga: error: An Ogg page of the file is damaged (a wrong checksum, stray bytes or a "
       "page cut off)\n"},
  };
  // Good files first, last and between the damaged ones.
  std::vector<std::string> names = {"good.flac"};
  std::string expected = "good.flac: ok\n";
  for (const Damage& damage : damages) {
    const bool ogg = damage.name.ends_with(".oga");
    WriteFile(Path(damage.name), ReadFile(Path(ogg ? "good.oga" : good)));
    damage.make(Path(damage.name));
    names.push_back(damage.name);
    expected += damage.report;
    if (names.size() % 4 == 0) {
      // A copy: the run takes each file once.
      names.push_back("good-" + std::to_string(names.size()) + (ogg ? ".oga" : ".flac"));
      WriteFile(Path(names.back()), ReadFile(Path(ogg ? "good.oga" : good)));
      expected += names.back() + ": ok\n";
    }
  }
  names.push_back("good.oga");
  expected += "good.oga: ok\n";
  std::vector<FileSnapshot> before;
  for (const std::string& name : names) before.push_back(Snapshot(Path(name)));

  for (const char* jobs : {"1", "3", "16"}) {
    const RunResult r = Run(WithCheck(names), {{"TAGSMITH_JOBS", jobs}});
    EXPECT_EQ(r.out, expected) << "TAGSMITH_JOBS=" << jobs;
    EXPECT_EQ(r.err, "18 files checked: 6 ok, 3 with warnings, 9 damaged\n") << jobs;
    EXPECT_EQ(r.status, 1) << jobs;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(Snapshot(Path(names[i])) == before[i]) << names[i];
  }
}

TEST_F(CheckCliTest, GoodFilesPassAndStatusIsZero) {
  MakeGood("a.flac");
  // A block of a type libFLAC has no name for is kept as it is, and is no
  // fault.
  ASSERT_TRUE(AppendRawBlock(Path("a.flac"), 100, "abcd"));
  MakeGood("b.oga", /*ogg=*/true);
  const RunResult r = Run({"--check", "a.flac", "b.oga"});
  EXPECT_EQ(r.out, "a.flac: ok\nb.oga: ok\n");
  EXPECT_EQ(r.err, "2 files checked: 2 ok, 0 with warnings, 0 damaged\n");
  EXPECT_EQ(r.status, 0);
}

// Warnings alone leave the status at 0; a file that cannot be read is a
// finding like any other, and the run goes on past it.
TEST_F(CheckCliTest, WarningsPassAndUnreadableFilesAreDamaged) {
  AudioSpec spec = spec_;
  ASSERT_TRUE(MakeFlacFile(Path("nomd5.flac"), spec));
  ASSERT_TRUE(EditChain(Path("nomd5.flac"), [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    FLAC__StreamMetadata_StreamInfo& info =
        FLAC__metadata_iterator_get_block(it.get())->data.stream_info;
    memset(info.md5sum, 0, sizeof info.md5sum);
    info.total_samples = 0;
  }));
  RunResult r = Run({"--check", "nomd5.flac"});
  EXPECT_EQ(r.out,
            "nomd5.flac: warning: block 0 (STREAMINFO): the total number of samples is not given; "
            "the frames hold 23616\n"
            "nomd5.flac: warning: block 0 (STREAMINFO): no MD5 signature is stored, so the decoded "
            "audio cannot be compared with it\n");
  EXPECT_EQ(r.err, "1 file checked: 0 ok, 1 with warnings, 0 damaged\n");
  EXPECT_EQ(r.status, 0);

  WriteFile(Path("text.flac"), "not a FLAC file at all\n");
  r = Run({"--check", "missing.flac", "text.flac", "nomd5.flac"});
  EXPECT_EQ(r.out.substr(0, r.out.find("nomd5.flac")),
            "missing.flac: error: cannot be opened: No such file or directory\n"
            "text.flac: error: the metadata cannot be read: "
            "FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\n");
  EXPECT_EQ(r.err, "3 files checked: 0 ok, 1 with warnings, 2 damaged\n");
  EXPECT_EQ(r.status, 1);
}

// The check only reads: it waits for no lock that an edit holds, and a file
// it may not write is checked all the same.
TEST_F(CheckCliTest, ReadsWithoutLockingOrWriting) {
  MakeGood("a.flac");
  const int fd = open(Path("a.flac").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ASSERT_EQ(chmod(Path("a.flac").c_str(), 0444), 0);
  const RunResult r = Run({"--check", "a.flac"}, {{"TAGSMITH_LOCK_WAIT", "0"}});
  EXPECT_EQ(r.out, "a.flac: ok\n");
  EXPECT_EQ(r.status, 0);
  // An edit of the same file gives up on the lock.
  EXPECT_EQ(Run({"--set-tag=A=b", "a.flac"}, {{"TAGSMITH_LOCK_WAIT", "0"}}).status, 1);
  close(fd);
}

TEST_F(CheckCliTest, IsAMajorOperation) {
  MakeGood("a.flac");
  const RunResult r = Run({"--check", "--list", "a.flac"});
  EXPECT_NE(r.err.find("ERROR: you may only specify one major operation at a time\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
