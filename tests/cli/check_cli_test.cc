// The check of whole files: every kind of damage found, named with its
// place, among good files, in the order the files were given.
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_lines.h"
#include "support/ogg_pages.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

// Where each frame of a native FLAC file starts, found by decoding it.
std::vector<uint64_t> FrameOffsets(const std::string& path) {
  // Handed to libFLAC as client data. The callbacks are plain C function pointers, so the lambdas
  // cannot capture and reach the list of frame ends through this.
  struct Positions {
    FLAC__StreamDecoder* decoder;
    std::vector<uint64_t> ends;
  };
  DecoderPtr decoder(FLAC__stream_decoder_new());
  Positions positions{decoder.get(), {}};
  const auto write = [](const FLAC__StreamDecoder* d, const FLAC__Frame*,
                        const FLAC__int32* const[], void* data) {
    // When a frame is delivered, the decoder has read all of it, so the decode position is the
    // offset just past that frame.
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
  // With the metadata read and no frame yet, the position is where the first frame starts. It has
  // to be taken before the rest is decoded.
  uint64_t start = 0;
  FLAC__stream_decoder_get_decode_position(decoder.get(), &start);
  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  // Frames lie back to back, so each start but the first is the end of the frame before. With the
  // ends a, b and c the result is start, a and b; the last end is dropped, as no frame follows it.
  // At least one frame must have been decoded, or there is no last end to leave out.
  std::vector<uint64_t> starts = {start};
  starts.insert(starts.end(), positions.ends.begin(), positions.ends.end() - 1);
  return starts;
}

// Where each frame of an Ogg FLAC file lies, told by the pages' lacing
// values: the page (from 0, in file order) that holds its first byte, and
// that byte's offset in the file.
struct OggFrame {
  size_t first_page = 0;
  uint64_t first_byte = 0;
};

// Walks the segment tables of all pages and notes the packets that begin with a frame's sync byte.
// A packet's first byte is where the segment after a short lacing value begins. The starts flag
// outlives the page loop, because a packet may run on over a page's end.
std::vector<OggFrame> OggFrames(const std::string& bytes) {
  std::vector<OggFrame> frames;
  bool audio = false;  // the packet being read is a frame
  bool starts = true;  // the next segment starts a packet
  uint64_t offset = 0;
  const std::vector<std::string> pages = SplitOggPages(bytes);
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::string& page = pages[p];
    // An Ogg page header is 27 bytes long and ends with the number of segments. One lacing value
    // for each segment follows, and only then the body, which is why reading begins at 27 +
    // segments.
    const size_t segments = static_cast<unsigned char>(page[26]);
    // Bit 0 of the flags byte marks a page that goes on with a packet from the page before. When
    // it is clear, a new packet starts here whatever the last lacing value was.
    if ((page[5] & 0x01) == 0) starts = true;
    size_t at = 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
      const size_t lacing = static_cast<unsigned char>(page[27 + i]);
      // A segment of length 0 has no first byte to look at. Skipping it also keeps page[at] from
      // being read past the body when such a segment is the last one.
      if (starts && lacing > 0) {
        // FLAC frames begin with the byte FF. The header packets of an Ogg FLAC stream begin with
        // 7F or with a metadata block header, so they are passed over.
        audio = static_cast<unsigned char>(page[at]) == 0xFF;
        if (audio) frames.push_back({p, offset + at});
      }
      at += lacing;
      // A lacing value of 255 means that the packet goes on; a smaller one ends it. A packet of
      // 600 bytes has the values 255, 255 and 90, and one of 510 bytes has 255, 255 and 0, so that
      // the 0 ends it.
      starts = lacing < 255;
    }
    offset += page.size();
  }
  return frames;
}

// Runs the tagsmith program on files in a temporary directory of its own for each test. The
// program's working directory is that directory, so files are given by bare name and appear so in
// the reports; the test's own file access needs Path().
class CheckCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 20 frames of 1152 samples and a last one of 576.
    spec_.total_samples = 1152 * 20 + 576;
    // Noise hardly compresses, which keeps the frames long. The tests flip bits 100 bytes into a
    // frame and rely on that byte belonging to the same frame.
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
    // The order of the blocks matters, as the reports name them by number: in the native file
    // STREAMINFO is 0, the seek table 1, the comments 2 and the picture 3. A block appended by a
    // test is therefore block 4.
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=One", "ARTIST=Someone"}));
    blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                      "front", 32, 32, 24, 0, MakePng()));
    EXPECT_TRUE(MakeFlacFile(dir_.File(name), spec, blocks));
    if (!ogg) {
      // Five points spread over 23616 samples are 4723.2 samples apart, and each is set to the
      // start of the frame that holds its target: samples 0, 4608, 9216, 13824 and 18432, or
      // frames 0, 4, 8, 12 and 16. The Ogg file gets no seek table.
      const RunResult r = Run({"--add-seekpoint=5x", name});
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return name;
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  AudioSpec spec_;
  TempDir dir_;
};

// Reads the whole file, lets the change work on its bytes and writes them back. Bytes may be
// inserted or cut as well, but offsets measured earlier hold only up to the first such place.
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
  // Measured once on the good file. The offsets serve for the native damaged files too, because
  // each starts as a byte-for-byte copy of it.
  const std::vector<uint64_t> frames = FrameOffsets(Path(good));
  ASSERT_EQ(frames.size(), 21u);
  const std::string size = std::to_string(ReadFile(Path(good)).size());
  const auto at = [&](size_t frame) { return std::to_string(frames[frame]); };
  // Turns a change of bytes into a function of a path, as the table needs. The change is captured
  // by value because the returned function outlives this call.
  const auto bytes = [](const std::function<void(std::string*)>& change) {
    return [change](const std::string& path) { Patch(path, change); };
  };
  // The audio of the good file with one sample changed, encoded again: every
  // frame and its CRC are sound, and the total is right; only the MD5 shows
  // that the audio is not what was stored.
  const auto other_audio = [&](const std::string& path) {
    std::vector<int32_t> samples = SynthesizeSamples(spec_);
    // Flipping the lowest bit changes one sample by 1. The frames are encoded from the changed
    // audio, so their CRCs agree with it.
    samples[5000] ^= 1;
    ASSERT_TRUE(EncodeSamples(path, spec_.sample_rate, spec_.channels, spec_.bits_per_sample,
                              samples, spec_.blocksize));
    // The encoder stored the MD5 of the changed audio. It is overwritten with the good file's, the
    // first block of the chain being STREAMINFO; otherwise the file would be sound in itself.
    const std::vector<BlockPtr> blocks = ReadBlocks(Path(good));
    ASSERT_TRUE(EditChain(path, [&](FLAC__Metadata_Chain* chain) {
      IteratorPtr it = NewIterator(chain);
      memcpy(FLAC__metadata_iterator_get_block(it.get())->data.stream_info.md5sum,
             blocks[0]->data.stream_info.md5sum, 16);
    }));
  };
  // The sizes of pages 0 to 3 add up to the offset of the fifth page, which the report calls page
  // 4 as it counts from 0.
  size_t fifth_page = 0;
  for (size_t i = 0; i < 4; ++i) fifth_page += SplitOggPages(ReadFile(Path("good.oga")))[i].size();
  // A frame holds 1152 samples, so frame 5 starts at sample 5760, the 15 whole frames left in
  // truncated.flac hold 17280, and the frame taken out of removed.flac starts at 8064. Seek
  // offsets count from the first frame. Taking out frame 7 moves the later frames down by
  // frames[8] - frames[7], which spoils points 2, 3 and 4; point 1, at sample 4608, lies before
  // the gap and stays right.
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
           // Point 2 moves from sample 9216, the start of frame 8, to 9217, which lies inside that
           // frame.
           FLAC__metadata_iterator_get_block(it.get())->data.seek_table.points[2].sample_number++;
         }));
       },
       "seekpoint.flac: error: block 1 (SEEKTABLE): seek point 2 (sample 9217) is not the first "
       "sample of a frame\n"},
      {"id3v2.flac", bytes([](std::string* b) {
         // The length of 10 is given because the header holds NULs. Its last byte, octal 12, is
         // the size of the body, 10 bytes, which does not count the header; together they make the
         // 20 bytes reported.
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
           // Only the stored count is changed, from 2 to 3. The two entries and the block's length
           // stay, so reading a third comment would run past the contents.
           SetLittleEndian32(data, CommentCountOffset(*data), 3);
         });
       },
       "comments.flac: error: block 2 (VORBIS_COMMENT): the block stores a count of 3 comments, "
       "but holds 2\n"},
      {"picture.flac",
       [](const std::string& path) {
         std::vector<BlockPtr> blocks;
         // The picture claims to be PNG but carries JPEG data. It goes in as a further block, so
         // the good front cover in block 3 has to pass without a finding.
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
       // The page is named; what its loss does to the frames is not said again.
       "page.oga: error: page 4, byte " + std::to_string(fifth_page) +
           ": the page's checksum does not match its contents\n"},
  };
  // Good files first, last and between the damaged ones.
  std::vector<std::string> names = {"good.flac"};
  std::string expected = "good.flac: ok\n";
  for (const Damage& damage : damages) {
    const bool ogg = damage.name.ends_with(".oga");
    // The damage is worked on a fresh copy, so the good files stay whole as the source for the
    // later rows.
    WriteFile(Path(damage.name), ReadFile(Path(ogg ? "good.oga" : good)));
    damage.make(Path(damage.name));
    names.push_back(damage.name);
    expected += damage.report;
    // Counts the names so far, copies included. It holds after the third, sixth, ninth and twelfth
    // damaged file, at 4, 8, 12 and 16 names, and so adds good-4.flac, good-8.flac, good-12.flac
    // and good-16.oga. A new row in the table shifts these places and the totals checked below.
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
  // Taken before the first run and compared after the last, to show that the check leaves the
  // files as they were.
  for (const std::string& name : names) before.push_back(Snapshot(Path(name)));

  // The report must come in the order of the arguments and be the same to the byte however many
  // jobs work on it, from one at a time to nearly one for each of the 18 files.
  for (const char* jobs : {"1", "3", "16"}) {
    const RunResult r = Run(WithCheck(names), {{"TAGSMITH_JOBS", jobs}});
    EXPECT_EQ(r.out, expected) << "TAGSMITH_JOBS=" << jobs;
    // The 18 are good.flac, 12 damaged files, four copies and good.oga. The six good ones are ok;
    // the two ID3 tags and the junk give the 3 warnings, and the other 9 rows are errors.
    EXPECT_EQ(r.err, "18 files checked: 6 ok, 3 with warnings, 9 damaged\n") << jobs;
    EXPECT_EQ(r.status, 1) << jobs;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(Snapshot(Path(names[i])) == before[i]) << names[i];
  }
}

// The metadata blocks of a native FLAC file's bytes, each with its header,
// and the audio after them: what the layout rows take apart and put together
// again in another order.
struct RawStream {
  std::string prefix;  // what comes before "fLaC"
  std::vector<std::string> blocks;
  std::string audio;
};

// Expects a well-formed file whose prefix does not itself contain "fLaC", as the first match is
// taken for the marker. The loop ends at the block flagged as last; what follows is taken as
// audio, together with anything after the last frame.
RawStream SplitStream(const std::string& bytes) {
  RawStream s;
  size_t at = bytes.find("fLaC");
  s.prefix = bytes.substr(0, at);
  at += 4;
  for (bool last = false; !last;) {
    last = (static_cast<unsigned char>(bytes[at]) & 0x80) != 0;
    // The length is 24 bits, high byte first, and does not count the 4 header bytes: 00 01 2C
    // means 300. The casts to unsigned char keep bytes above 7F from being sign-extended into the
    // sum.
    const size_t length = size_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
                          size_t{static_cast<unsigned char>(bytes[at + 2])} << 8 |
                          static_cast<unsigned char>(bytes[at + 3]);
    s.blocks.push_back(bytes.substr(at, 4 + length));
    // The last-block flag is taken off here and set again by JoinStream, so the blocks can be
    // reordered, doubled or dropped without care for it.
    s.blocks.back()[0] = static_cast<char>(s.blocks.back()[0] & 0x7F);
    at += 4 + length;
  }
  s.audio = bytes.substr(at);
  return s;
}

// The stream again, the last block flagged as the last.
std::string JoinStream(RawStream s) {
  // The stream is passed by value, so the flag is set on a copy. There must be at least one block.
  s.blocks.back()[0] = static_cast<char>(s.blocks.back()[0] | 0x80);
  std::string bytes = s.prefix + "fLaC";
  for (const std::string& block : s.blocks) bytes += block;
  return bytes + s.audio;
}

// The lengths in the block headers are not worked out again. An edit may therefore leave a header
// that disagrees with its contents, which some rows want.
void EditStream(const std::string& path, const std::function<void(RawStream*)>& edit) {
  RawStream s = SplitStream(ReadFile(path));
  edit(&s);
  WriteFile(path, JoinStream(s));
}

// A block's header and contents, not the last.
std::string RawBlock(unsigned type, const std::string& data) {
  // The type must be below 128, or it would set the last-block flag. The length is written high
  // byte first in three bytes, so 8 bytes of data give 00 00 08.
  std::string block(4, '\0');
  block[0] = static_cast<char>(type);
  block[1] = static_cast<char>(data.size() >> 16);
  block[2] = static_cast<char>(data.size() >> 8);
  block[3] = static_cast<char>(data.size());
  return block + data;
}

// ID3v2 sizes use seven bits of each byte, high part first, so that no byte has its top bit set.
// 300 is 2 * 128 + 44 and becomes 00 00 02 2C.
std::string SyncSafe(uint32_t n) {
  return {static_cast<char>(n >> 21 & 0x7F), static_cast<char>(n >> 14 & 0x7F),
          static_cast<char>(n >> 7 & 0x7F), static_cast<char>(n & 0x7F)};
}

// An ID3v2 tag of `body` bytes (zeros), version 2.major, with the footer a
// 2.4 tag may have.
std::string Id3v2Tag(unsigned major, size_t body, bool footer) {
  // The size field counts the body only. A body of 20 bytes is thus a tag of 30 bytes, or of 40
  // with the footer, and a reader has to look at the footer flag to find where the tag ends.
  std::string header = std::string("ID3") + static_cast<char>(major) + '\0' +
                       static_cast<char>(footer ? 0x10 : 0) + SyncSafe(body);
  std::string tag = header + std::string(body, '\0');
  // The footer is the header again with its first three letters turned around, so it adds another
  // 10 bytes.
  if (footer) tag += "3DI" + header.substr(3);
  return tag;
}

// An APE tag of one item, with its header and footer.
std::string ApeTag() {
  // The item is 19 bytes long: value length, flags, the key with its NUL, and the value. The size
  // in both frames is 19 + 32 = 51, as an APE size counts the items and the footer but not the
  // header. The whole tag is 83 bytes.
  const std::string item = LittleEndian(5, 4) + LittleEndian(0, 4) + "Title" + '\0' + "Hello";
  const auto frame = [&](uint32_t flags) {
    return "APETAGEX" + LittleEndian(2000, 4) + LittleEndian(item.size() + 32, 4) +
           LittleEndian(1, 4) + LittleEndian(flags, 4) + std::string(8, '\0');
  };
  return frame(0xA0000000) + item + frame(0x80000000);
}

// One damaged file of the second table: what it is made of and the whole
// report and status it must get when checked alone.
struct Row {
  // The name matters beyond the report: its ending must suit the kind of stream, as the last row
  // shows.
  std::string name;
  std::string from;  // the file it is made from
  std::function<void(const std::string& path)> make;
  std::string report;
  int status;
};

TEST_F(CheckCliTest, NamesEachDamageOnceAtItsPlaceWhateverFollowsTheStream) {
  const std::string good = MakeGood("good.flac");
  MakeGood("good.oga", /*ogg=*/true);
  const std::vector<uint64_t> frames = FrameOffsets(Path(good));
  ASSERT_EQ(frames.size(), 21u);
  const uint64_t size = ReadFile(Path(good)).size();
  const auto at = [&](size_t frame) { return std::to_string(frames[frame]); };
  const auto bytes = [](const std::function<void(std::string*)>& change) {
    return [change](const std::string& path) { Patch(path, change); };
  };
  // The good file's audio with one sample changed, encoded again under the
  // good file's metadata: only the MD5 tells.
  const auto other_audio = [&](const std::string& path) {
    // Unlike the helper of the same name in the test above, this keeps the file's own metadata
    // bytes, with seek table, comments and picture, and swaps only the audio behind them. The
    // stored MD5 then still belongs to the old samples.
    std::vector<int32_t> samples = SynthesizeSamples(spec_);
    samples[5000] ^= 1;
    const std::string fresh = path + ".fresh";
    ASSERT_TRUE(EncodeSamples(fresh, spec_.sample_rate, spec_.channels, spec_.bits_per_sample,
                              samples, spec_.blocksize));
    RawStream s = SplitStream(ReadFile(path));
    s.audio = SplitStream(ReadFile(fresh)).audio;
    WriteFile(path, JoinStream(s));
    unlink(fresh.c_str());
  };
  // Runs the two steps in the order given. With other_audio the order matters: it replaces all
  // that follows the metadata, so a tag appended before it would be lost again.
  const auto then = [](auto first, auto second) {
    return [first, second](const std::string& path) {
      first(path);
      second(path);
    };
  };
  const auto streaminfo = [](const std::function<void(FLAC__StreamMetadata_StreamInfo*)>& edit) {
    return [edit](const std::string& path) {
      ASSERT_TRUE(EditChain(path, [&](FLAC__Metadata_Chain* chain) {
        IteratorPtr it = NewIterator(chain);
        edit(&FLAC__metadata_iterator_get_block(it.get())->data.stream_info);
      }));
    };
  };
  // The damage lies 100 bytes into the frame, past its header, so the header can still be read and
  // the frame be named by its sample; only the CRC over the whole frame fails. The frame number is
  // captured by value, as the parameter is gone when the function runs.
  const auto body_of = [&](size_t frame) {
    return [&frames, frame](std::string* b) { (*b)[frames[frame] + 100] ^= 0x20; };
  };
  const std::string end = std::to_string(size);
  const std::vector<std::string> ogg_pages = SplitOggPages(ReadFile(Path("good.oga")));
  // Gives the offset of a page from the sizes of those before it. It also holds in a damaged copy
  // as long as the pages before that one keep their sizes.
  const auto ogg_page_at = [&](size_t page) {
    size_t offset = 0;
    for (size_t i = 0; i < page; ++i) offset += ogg_pages[i].size();
    return offset;
  };
  // Ogg frames damaged in their body, their pages' checksums made good: the
  // findings name the page that holds each frame's first byte.
  const std::vector<OggFrame> ogg_frames = OggFrames(ReadFile(Path("good.oga")));
  ASSERT_EQ(ogg_frames.size(), 21u);
  // A frame after another on its page, and one that opens a page after a
  // page that ends with a whole frame.
  size_t inside = 5, opening = 5;
  while (ogg_frames[inside].first_page != ogg_frames[inside - 1].first_page) ++inside;
  while (ogg_frames[opening].first_page == ogg_frames[opening - 1].first_page) ++opening;
  // Both searches go forward from frame 5. The bound leaves a whole frame after the one found,
  // which frames.oga damages too, and keeps that pair clear of the last frame, which has only 576
  // samples and would spoil sums made with 1152.
  ASSERT_LT(std::max(inside, opening), 17u);
  // Flips a bit 100 bytes into the frame and then repairs the checksum of the page it lies on.
  // Without the repair, the finding would be about the page and not about the frame.
  const auto ogg_crc_of = [&](size_t frame) {
    return [&ogg_frames, &ogg_pages, frame](std::string* b) {
      const uint64_t at = ogg_frames[frame].first_byte + 100;
      (*b)[at] ^= 0x20;
      // Steps over whole pages until the one that holds the flipped byte. That page is looked for
      // by offset, as it may be a later one than the page where the frame starts.
      size_t page_number = 0, start = 0;
      while (start + ogg_pages[page_number].size() <= at) start += ogg_pages[page_number++].size();
      // The page is taken from the bytes being changed, not from ogg_pages, which serves for the
      // sizes only. When two frames on one page are damaged in turn, the second call thus keeps
      // the first one's damage.
      std::string page = b->substr(start, ogg_pages[page_number].size());
      SetOggPageChecksum(&page);
      b->replace(start, page.size(), page);
    };
  };
  // The byte named is where the page begins, not where the frame does; the sample number tells the
  // frames on one page apart.
  const auto ogg_frame_at = [&](size_t frame) {
    return "sample " + std::to_string(frame * 1152) + ", page " +
           std::to_string(ogg_frames[frame].first_page) + ", byte " +
           std::to_string(ogg_page_at(ogg_frames[frame].first_page));
  };
  // Some numbers in the reports come from the rows themselves. The junk of md5-junk.flac is FF F8
  // and 13 letters and spaces, 15 bytes in all, and opens as a frame would. Losing 500 bytes
  // leaves 20 whole frames, or 23040 samples, in cut-no-total.flac. In streaminfo-bit.oga the
  // flipped bit adds 4096 to the largest block size, so 1152 becomes 5248.
  const std::vector<Row> rows = {
      // 1. The MD5 is compared whatever follows the frames.
      {"md5-id3v1.flac", good, then(other_audio, bytes([](std::string* b) {
                                      b->append("TAG" + std::string(125, 'x'));
                                    })),
       "md5-id3v1.flac: warning: byte " + end + ": an ID3v1 tag after the last frame\n"
       "md5-id3v1.flac: error: block 0 (STREAMINFO): the MD5 signature of the decoded audio is "
       "not the one stored\n",
       1},
      {"md5-zeros.flac", good,
       then(other_audio, bytes([](std::string* b) { b->append(std::string(100, '\0')); })),
       "md5-zeros.flac: warning: byte " + end + ": 100 zero bytes after the last frame\n"
       "md5-zeros.flac: error: block 0 (STREAMINFO): the MD5 signature of the decoded audio is "
       "not the one stored\n",
       1},
      {"md5-ape.flac", good,
       then(other_audio, bytes([](std::string* b) { b->append(ApeTag()); })),
       "md5-ape.flac: warning: byte " + end + ": an APE tag after the last frame\n"
       "md5-ape.flac: error: block 0 (STREAMINFO): the MD5 signature of the decoded audio is "
       "not the one stored\n",
       1},
      {"md5-junk.flac", good,
       then(other_audio, bytes([](std::string* b) { b->append("\xff\xf8junk after it"); })),
       "md5-junk.flac: warning: byte " + end + ": 15 bytes after the last frame that are no tag\n"
       "md5-junk.flac: error: block 0 (STREAMINFO): the MD5 signature of the decoded audio is "
       "not the one stored\n",
       1},
      {"cut-no-total.flac", good,
       then(streaminfo([](FLAC__StreamMetadata_StreamInfo* info) { info->total_samples = 0; }),
            bytes([](std::string* b) { b->resize(b->size() - 500); })),
       "cut-no-total.flac: warning: block 0 (STREAMINFO): the total number of samples is not "
       "given; the frames hold 23040\n"
       "cut-no-total.flac: error: byte " + at(20) + ": the file ends " +
           std::to_string(size - 500 - frames[20]) + " bytes into a frame: it is cut short\n",
       1},
      // 2. The layout of the blocks.
      {"streaminfo-twice.flac", good,
       [](const std::string& path) {
         // The copy becomes block 1 and pushes the seek table, the comments and the picture back
         // by one.
         EditStream(path, [](RawStream* s) { s->blocks.insert(s->blocks.begin() + 1, s->blocks[0]); });
       },
       "streaminfo-twice.flac: error: block 1 (STREAMINFO): a second STREAMINFO block: a stream "
       "has one only\n",
       1},
      {"streaminfo-third.flac", good,
       [](const std::string& path) {
         EditStream(path, [](RawStream* s) {
           // Copied out first, as the erase destroys the original. The order becomes seek table,
           // comments, STREAMINFO, picture, so STREAMINFO is block 2.
           const std::string info = s->blocks[0];
           s->blocks.erase(s->blocks.begin());
           s->blocks.insert(s->blocks.begin() + 2, info);
         });
       },
       "streaminfo-third.flac: error: block 2 (STREAMINFO): STREAMINFO is block 2: it must be the "
       "first block\n",
       1},
      {"comments-twice.flac", good,
       [](const std::string& path) {
         // Block 2 is the comment block, and its copy lands behind the picture as block 4. The
         // status stays 0 because a second one is only a warning.
         EditStream(path, [](RawStream* s) { s->blocks.push_back(s->blocks[2]); });
       },
       "comments-twice.flac: warning: block 4 (VORBIS_COMMENT): a second VORBIS_COMMENT block: "
       "readers take the tags of the first only\n",
       0},
      {"icons-twice.flac", good,
       [](const std::string& path) {
         std::vector<BlockPtr> blocks;
         // The icons become blocks 4 and 5, and only the second is reported. Each keeps to the
         // rules for type 1, a PNG of 32 by 32 pixels, so the doubling is all there is to find.
         for (int i = 0; i < 2; ++i) {
           blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FILE_ICON_STANDARD,
                                             "image/png", "", 32, 32, 24, 0, MakePng()));
         }
         ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
       },
       "icons-twice.flac: warning: block 5 (PICTURE): a second picture of type 1 (the file icon): "
       "a stream may hold one only\n",
       0},
      {"seektable-17.flac", good,
       [](const std::string& path) {
         // One byte short of a single 18-byte seek point, so not even one point can be read.
         PatchBlock(path, FLAC__METADATA_TYPE_SEEKTABLE, [](std::string* data) { data->resize(17); });
       },
       "seektable-17.flac: error: block 1 (SEEKTABLE): a length of 17 bytes is not a whole number "
       "of 18-byte seek points\n",
       1},
      {"picture-mime-length.flac", good,
       [](const std::string& path) {
         // The MIME type's length is the four bytes 4 to 7, high byte first. Setting byte 6 to 10
         // hex turns 9 into 4096 + 9 = 4105.
         PatchBlock(path, FLAC__METADATA_TYPE_PICTURE, [](std::string* data) { (*data)[6] = 0x10; });
       },
       "picture-mime-length.flac: error: block 3 (PICTURE): the MIME type's length of 4105 "
       "bytes runs past the end of the block\n",
       1},
      {"no-last-flag.flac", good,
       [](const std::string& path) {
         RawStream s = SplitStream(ReadFile(path));
         // Starts behind the four bytes of "fLaC" and adds the sizes of all blocks but the last,
         // which gives the offset of the last block's header. The good file has no prefix to count
         // in.
         size_t last = 4;
         for (size_t i = 0; i + 1 < s.blocks.size(); ++i) last += s.blocks[i].size();
         std::string joined = JoinStream(s);
         // Done on the joined bytes, because JoinStream sets the flag on the last block;
         // EditStream could not leave it off.
         joined[last] = static_cast<char>(joined[last] & 0x7F);
         WriteFile(path, joined);
       },
       "no-last-flag.flac: error: block 3 (PICTURE): the block is not flagged as the last block, "
       "but the audio frames follow it\n",
       1},
      {"type-127.flac", good,
       [](const std::string& path) {
         // Only the type byte of the comment block changes. The format reserves 127 as invalid, so
         // the blocks behind it are not checked either, although its length would lead to them.
         EditStream(path, [](RawStream* s) { s->blocks[2][0] = 127; });
       },
       "type-127.flac: error: block 2 (INVALID): block type 127 is invalid: the metadata cannot be "
       "read past it\n",
       1},
      {"padding-past-end.flac", good,
       [](const std::string& path) {
         EditStream(path, [](RawStream* s) {
           s->blocks.push_back(RawBlock(FLAC__METADATA_TYPE_PADDING, std::string(8, '\0')));
           // This is the high byte of the length: 10 hex there adds 16 * 65536 = 1048576 to the
           // real 8, hence 1048584. The new block makes the file 12 bytes longer, and its contents
           // begin 4 bytes after the old start of the audio, which leaves the size + 8 - frames[0]
           // bytes of the report.
           s->blocks.back()[1] = 0x10;
         });
       },
       "padding-past-end.flac: error: block 4 (PADDING): a length of 1048584 bytes runs past the "
       "end of the file, " + std::to_string(size + 8 - frames[0] + 0) + " bytes from the block's start\n",
       1},
      // 4. Each cause named once.
      {"max-blocksize.flac", good,
       streaminfo([](FLAC__StreamMetadata_StreamInfo* info) { info->max_blocksize = 4608; }),
       "max-blocksize.flac: error: block 0 (STREAMINFO): the block size is given as 1152 to 4608, "
       "but the frames are of the fixed size 1152\n",
       1},
      {"fixed-blocksize.flac", good,
       streaminfo([](FLAC__StreamMetadata_StreamInfo* info) {
         // Both limits are raised together, so the report gives one size; the row before raises
         // only the upper limit and gets a range.
         info->min_blocksize = info->max_blocksize = 4608;
       }),
       "fixed-blocksize.flac: error: block 0 (STREAMINFO): the block size is given as 4608, but "
       "the frames are of the fixed size 1152\n",
       1},
      {"run.flac", good,
       bytes([&](std::string* b) {
         // Five damaged frames in a row make one finding with the range of their samples: frame 10
         // starts at 11520 and frame 14 ends at 15 * 1152 - 1 = 17279.
         for (size_t f = 10; f <= 14; ++f) body_of(f)(b);
       }),
       "run.flac: error: sample 11520, byte " + at(10) + ": the frames from sample 11520 to sample "
       "17279 cannot be decoded: the first is a frame whose CRC does not match its contents\n",
       1},
      {"every-frame.flac", good,
       bytes([&](std::string* b) {
         // Includes the short last frame, so the range ends at 23615. As no sample is decoded, the
         // total of 0 is reported as well.
         for (size_t f = 0; f < frames.size(); ++f) body_of(f)(b);
       }),
       "every-frame.flac: error: sample 0, byte " + at(0) + ": the frames from sample 0 to sample "
       "23615 cannot be decoded: the first is a frame whose CRC does not match its contents\n"
       "every-frame.flac: error: block 0 (STREAMINFO): STREAMINFO says 23616 samples, the frames "
       "hold 0\n",
       1},
      {"every-sync.flac", good,
       bytes([&](std::string* b) {
         // Without its first byte a frame has no sync code and cannot even be found. The finding
         // therefore speaks of bytes without a frame, where every-frame.flac still names a range
         // of samples.
         for (const uint64_t f : frames) (*b)[f] = 0;
       }),
       "every-sync.flac: error: block 0 (STREAMINFO): STREAMINFO says 23616 samples, the frames "
       "hold 0\n"
       "every-sync.flac: error: byte " + at(0) + ": no frame can be decoded in the " +
           std::to_string(size - frames[0]) + " bytes from sample 0 on\n",
       1},
      {"seekpoint-frame.flac", good, bytes([&](std::string* b) { (*b)[frames[4] + 2] ^= 0x01; }),
       // The frame at seek point 1 is lost, and the point with it: one finding.
       "seekpoint-frame.flac: error: sample 4608, byte " + at(4) +
           ": a frame header that cannot be read\n",
       1},
      {"first-frame.flac", good, bytes([&](std::string* b) { (*b)[frames[0] + 2] ^= 0x01; }),
       "first-frame.flac: error: sample 0, byte " + at(0) +
           ": a frame header that cannot be read\n",
       1},
      // 5. A cue sheet that breaks a CD-DA rule only.
      {"cd-cuesheet.flac", good,
       [](const std::string& path) {
         BlockPtr sheet(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
         FLAC__StreamMetadata_CueSheet& cs = sheet->data.cue_sheet;
         // Marking the sheet as a CD's is what brings the CD-DA rules into play; the rest is
         // filled in to keep to them, but for one offset.
         cs.is_cd = true;
         cs.lead_in = 88200;
         ASSERT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(sheet.get(), 0));
         ASSERT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(sheet.get(), 1));
         cs.tracks[0].number = 1;
         // The index has offset 0 and number 1. The ordinary track needs an index point; the
         // lead-out below has none.
         FLAC__StreamMetadata_CueSheet_Index index{0, 1};
         ASSERT_TRUE(FLAC__metadata_object_cuesheet_track_insert_index(sheet.get(), 0, 0, index));
         // 170 is the lead-out's number on an audio CD. Its offset, the 23616 samples of the file,
         // is 40 * 588 + 96, so it breaks the rule that a CD offset be a multiple of 588.
         cs.tracks[1].number = 170;
         cs.tracks[1].offset = 23616;
         std::vector<BlockPtr> blocks;
         blocks.push_back(std::move(sheet));
         ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
       },
       "cd-cuesheet.flac: warning: block 4 (CUESHEET): the cue sheet is marked as an audio CD's, "
       "but does not keep to the CD-DA rules: CD-DA cue sheet lead-out offset must be evenly "
       "divisible by 588 samples\n",
       0},
      // 6. ID3v2 tags in front: with a footer, and two of them.
      {"id3v2-footer.flac", good,
       bytes([](std::string* b) { b->insert(0, Id3v2Tag(4, 20, true)); }),
       "id3v2-footer.flac: warning: byte 0: an ID3v2 tag of 40 bytes before the FLAC stream\n", 0},
      {"id3v2-stacked.flac", good,
       bytes([](std::string* b) { b->insert(0, Id3v2Tag(3, 20, false) + Id3v2Tag(4, 6, true)); }),
       "id3v2-stacked.flac: warning: byte 0: an ID3v2 tag of 56 bytes before the FLAC stream\n", 0},
      // 7. Small things.
      {"escape.flac", good,
       [](const std::string& path) {
         std::vector<BlockPtr> blocks;
         // The MIME type holds an escape character. This gives an error for the character and a
         // warning that type and data differ, and the report must show it as the text \x1b, so
         // that no control sequence reaches a terminal.
         blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_BACK_COVER,
                                           "image/\x1b[2J", "", 32, 32, 24, 0, MakePng()));
         ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
       },
       "escape.flac: error: block 4 (PICTURE): the picture is not legal: MIME type string must "
       "contain only printable ASCII characters (0x20-0x7e)\n"
       "escape.flac: warning: block 4 (PICTURE): the MIME type is \"image/\\x1b[2J\", but the "
       "picture data is image/png\n",
       1},
      {"nul-description.flac", good,
       [](const std::string& path) {
         PatchBlock(path, FLAC__METADATA_TYPE_PICTURE, [](std::string* data) {
           // The 8 bytes are the picture type and the MIME type's length, the 9 are "image/png"
           // and the 4 are the description's length. The description "front" starts at 21, and a
           // NUL at its third letter leaves "fr" to be read.
           const size_t description = 8 + 9 + 4;  // after the type and "image/png"
           (*data)[description + 2] = '\0';
         });
       },
       "nul-description.flac: warning: block 3 (PICTURE): the description holds a NUL byte after 2 "
       "bytes: readers see only what comes before it\n",
       0},
      {"code-point.flac", good,
       [](const std::string& path) {
         // The four bytes follow the pattern of a UTF-8 sequence but stand for U+110000, the first
         // value above the limit. The bad entry comes second, hence comment[1].
         ASSERT_TRUE(SetFirstComments(path, {"TITLE=One", "ARTIST=\xf4\x90\x80\x80"}));
       },
       "code-point.flac: error: block 2 (VORBIS_COMMENT): comment[1] holds a code point above "
       "U+10FFFF, which UTF-8 does not allow\n",
       1},
      {"zeros.oga", "good.oga", bytes([](std::string* b) { b->append(100, '\0'); }),
       "zeros.oga: warning: byte " + std::to_string(ReadFile(Path("good.oga")).size()) +
           ": 100 zero bytes after the last Ogg page\n",
       0},
      // 4. Ogg findings, with their page and byte; bytes after the last page
      // named as after the last native frame.
      {"header-page.oga", "good.oga", bytes([](std::string* b) { (*b)[40] ^= 0x01; }),
       "header-page.oga: error: page 0, byte 0: the page's checksum does not match its "
       "contents\n",
       1},
      {"junk.oga", "good.oga", bytes([](std::string* b) { b->append("junk"); }),
       "junk.oga: warning: byte " + std::to_string(ReadFile(Path("good.oga")).size()) +
           ": 4 bytes after the last Ogg page that are no page\n",
       0},
      {"swapped.oga", "good.oga",
       bytes([](std::string* b) {
         std::vector<std::string> pages = SplitOggPages(*b);
         // The page numbered 7 now comes where 6 is due. The pages after the pair are in order
         // again, and the swap is reported once.
         std::swap(pages[6], pages[7]);
         b->clear();
         for (const std::string& page : pages) *b += page;
       }),
       "swapped.oga: error: page 6, byte " + std::to_string(ogg_page_at(6)) +
           ": the page is out of order: sequence number 7 where 6 is due\n",
       1},
      {"missing-page.oga", "good.oga",
       bytes([](std::string* b) {
         std::vector<std::string> pages = SplitOggPages(*b);
         // The page numbered 7 moves up to where page 6 began, and the finding is given at that
         // place. The pages behind it follow one another as they should and add no findings.
         pages.erase(pages.begin() + 6);
         b->clear();
         for (const std::string& page : pages) *b += page;
       }),
       "missing-page.oga: error: page 6, byte " + std::to_string(ogg_page_at(6)) +
           ": a page is missing before this one (sequence number 6)\n",
       1},
      {"doubled-page.oga", "good.oga",
       bytes([](std::string* b) {
         std::vector<std::string> pages = SplitOggPages(*b);
         // The copy of page 5 stands right behind the original, where page 6 began, and repeats
         // the number 5 with a valid checksum.
         pages.insert(pages.begin() + 6, pages[5]);
         b->clear();
         for (const std::string& page : pages) *b += page;
       }),
       "doubled-page.oga: error: page 6, byte " + std::to_string(ogg_page_at(6)) +
           ": the page repeats sequence number 5 of its stream\n",
       1},
      {"cut.oga", "good.oga", bytes([](std::string* b) { b->resize(b->size() - 500); }),
       "cut.oga: error: page " + std::to_string(ogg_pages.size() - 1) + ", byte " +
           std::to_string(ogg_page_at(ogg_pages.size() - 1)) +
           ": the file ends inside the page: it is cut off\n",
       1},
      {"stray.oga", "good.oga",
       bytes([&](std::string* b) { b->insert(ogg_page_at(6), "stray bytes"); }),
       "stray.oga: error: byte " + std::to_string(ogg_page_at(6)) +
           ": 11 bytes that are no Ogg page\n",
       1},
      {"streaminfo-bit.oga", "good.oga",
       bytes([](std::string* b) {
         *b = WithPageBody(*b, 0, [](unsigned char* body) { body[19] ^= 0x10; });
       }),
       "streaminfo-bit.oga: error: block 0 (STREAMINFO): the block size is given as 1152 to 5248, "
       "but the frames are of the fixed size 1152\n",
       1},
      {"frame.oga", "good.oga", bytes(ogg_crc_of(inside)),
       "frame.oga: error: " + ogg_frame_at(inside) +
           ": a frame whose CRC does not match its contents\n",
       1},
      {"page-frame.oga", "good.oga", bytes(ogg_crc_of(opening)),
       "page-frame.oga: error: " + ogg_frame_at(opening) +
           ": a frame whose CRC does not match its contents\n",
       1},
      {"first-frame.oga", "good.oga", bytes(ogg_crc_of(0)),
       "first-frame.oga: error: " + ogg_frame_at(0) +
           ": a frame whose CRC does not match its contents\n",
       1},
      {"frames.oga", "good.oga",
       bytes([&](std::string* b) {
         // The two frames follow each other and neither is the last, so the report's range ends at
         // (inside + 2) * 1152 - 1.
         for (size_t f = inside; f < inside + 2; ++f) ogg_crc_of(f)(b);
       }),
       "frames.oga: error: " + ogg_frame_at(inside) + ": the frames from sample " +
           std::to_string(inside * 1152) + " to sample " +
           std::to_string((inside + 2) * 1152 - 1) +
           " cannot be decoded: the first is a frame whose CRC does not match its contents\n",
       1},
      // 3. Ogg that holds no FLAC, and native FLAC under an Ogg name.
      {"vorbis.ogg", good,
       [](const std::string& path) {
         // Each codec is known by the first bytes of its first packet; the rest of these packets
         // is filler. The row's source does not matter here or in the three rows below, as the
         // file is overwritten whole.
         WriteFile(path, MakeOggStream(7, {std::string("\x01vorbis", 7) + std::string(23, '\1'),
                                           std::string("\x03vorbis", 7) + std::string(10, 'x'),
                                           std::string("\x05vorbis", 7) + std::string(10, 'y')}));
       },
       "vorbis.ogg: error: not a FLAC file: its stream is Ogg Vorbis\n", 1},
      {"opus.ogg", good,
       [](const std::string& path) {
         WriteFile(path, MakeOggStream(7, {"OpusHead" + std::string(11, '\1'),
                                           "OpusTags" + std::string(10, 'x')}));
       },
       "opus.ogg: error: not a FLAC file: its stream is Ogg Opus\n", 1},
      {"theora.ogg", good,
       [](const std::string& path) {
         WriteFile(path, MakeOggStream(7, {std::string("\x80theora", 7) + std::string(35, '\1'),
                                           std::string("\x81theora", 7) + std::string(10, 'x')}));
       },
       "theora.ogg: error: not a FLAC file: its stream is Ogg Theora\n", 1},
      {"speex.ogg", good,
       [](const std::string& path) {
         WriteFile(path, MakeOggStream(7, {"Speex   " + std::string(72, '\1'), "tags"}));
       },
       "speex.ogg: error: not a FLAC file: its stream is Ogg Speex\n", 1},
      {"native.oga", good, [](const std::string&) {},
       "native.oga: warning: the file holds native FLAC, though its name makes every other "
       "operation read it as Ogg FLAC\n",
       0},
  };
  for (const Row& row : rows) {
    // Each row gets a new copy, and the damaged files stay in the directory: the JSON run after
    // the loop reads frame.oga again.
    WriteFile(Path(row.name), ReadFile(Path(row.from == good ? good : row.from)));
    row.make(Path(row.name));
    const RunResult r = Run({"--check", row.name});
    EXPECT_EQ(r.out, row.report) << row.name;
    EXPECT_EQ(r.status, row.status) << row.name;
  }
  // The page and byte of an Ogg frame are fields of the JSON finding too.
  const RunResult r = Run({"--json", "--check", "frame.oga"});
  // One file gives one JSON object, whatever the number of its findings. The fields compared are
  // the values that the text report of the same file shows.
  const std::vector<nlohmann::json> objects = ParseJsonLines(r.out);
  ASSERT_EQ(objects.size(), 1u) << r.out;
  EXPECT_EQ(SchemaErrors(objects[0]), "");
  const nlohmann::json& finding = objects[0]["check"]["findings"].at(0);
  EXPECT_EQ(finding["sample"], inside * 1152);
  EXPECT_EQ(finding["page"], ogg_frames[inside].first_page);
  EXPECT_EQ(finding["byte"], ogg_page_at(ogg_frames[inside].first_page));
}

// A frame larger than a page can hold starts on one page and ends on a
// later one: its finding names the page it starts on.
TEST_F(CheckCliTest, NamesThePageWhereAnOggFrameStarts) {
  // The packet is longer than a page, so the byte that is damaged and the byte that is reported
  // may lie on different pages. The test finds the two places separately.
  AudioSpec spec;
  spec.ogg = true;
  spec.signal = Signal::kNoise;
  spec.channels = 8;
  spec.blocksize = 4608;  // frames of about 72 KiB; a page holds 64 KiB at most
  spec.total_samples = 4608 * 4;
  ASSERT_TRUE(MakeFlacFile(Path("big.oga"), spec));
  std::string bytes = ReadFile(Path("big.oga"));
  const std::vector<std::string> pages = SplitOggPages(bytes);
  const std::vector<OggFrame> frames = OggFrames(bytes);
  ASSERT_EQ(frames.size(), 4u);
  // Makes sure that frame 2 does run over a page's end, since frame 3 could otherwise start on the
  // same page and the test would show nothing.
  ASSERT_GT(frames[3].first_page, frames[2].first_page);
  const uint64_t at = frames[2].first_byte + 100;
  // Looks for the page that holds the damaged byte, whose checksum has to be made good again. The
  // page where the frame starts is worked out separately below.
  size_t page = 0, start = 0;
  while (start + pages[page].size() <= at) start += pages[page++].size();
  std::string body = pages[page];
  body[at - start] ^= 0x20;
  SetOggPageChecksum(&body);
  bytes.replace(start, body.size(), body);
  WriteFile(Path("big.oga"), bytes);
  size_t first = 0;
  for (size_t i = 0; i < frames[2].first_page; ++i) first += pages[i].size();
  const RunResult r = Run({"--check", "big.oga"});
  // Frame 2 starts at sample 2 * 4608 = 9216.
  EXPECT_EQ(r.out, "big.oga: error: sample 9216, page " + std::to_string(frames[2].first_page) +
                       ", byte " + std::to_string(first) +
                       ": a frame whose CRC does not match its contents\n");
  EXPECT_EQ(r.status, 1);
}

// A version 4 tag with its footer, and two tags one after the other, are
// read as ID3v2 by every run, and removed whole.
TEST_F(CheckCliTest, Id3v2TagsWithAFooterOrStackedAreReadAndRemoved) {
  const std::string good = MakeGood("good.flac");
  const std::string clean = ReadFile(Path(good));
  // The first is one tag of 40 bytes. The second is a tag of 30 bytes followed by one of 26 with
  // its footer, so a reader that stops after the first tag, or forgets a footer, does not arrive
  // at "fLaC".
  for (const std::string& tags :
       {Id3v2Tag(4, 20, true), Id3v2Tag(3, 20, false) + Id3v2Tag(4, 6, true)}) {
    WriteFile(Path("tagged.flac"), tags + clean);
    RunResult r = Run({"--show-tag=TITLE", "tagged.flac"});
    EXPECT_EQ(r.out, "TITLE=One\n") << tags.size();
    EXPECT_EQ(r.status, 0) << r.err;
    r = Run({"--remove-id3v2-tag", "tagged.flac"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The result must equal the clean file to the byte: neither a footer nor a second tag may be
    // left in front.
    EXPECT_EQ(ReadFile(Path("tagged.flac")), clean) << tags.size();
    // Written in place, the tags stay where they are.
    WriteFile(Path("tagged.flac"), tags + clean);
    r = Run({"--set-tag=GENRE=x", "tagged.flac"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The edit must leave the tags in front untouched, and the run after it must still find its
    // way past them to the new entry.
    EXPECT_EQ(ReadFile(Path("tagged.flac")).substr(0, tags.size()), tags);
    EXPECT_EQ(Run({"--show-tag=GENRE", "tagged.flac"}).out, "GENRE=x\n");
  }
}

// A FIFO would hold the run until something wrote to it, a device could
// be endless: named on the command line, each is refused at once.
TEST_F(CheckCliTest, RefusesWhatIsNoRegularFile) {
  // Nothing opens the other end of the FIFO, so a plain blocking open for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(mkfifo(Path("pipe.flac").c_str(), 0600), 0);
  const RunResult r = Run({"--check", "pipe.flac", "/dev/zero"});
  EXPECT_EQ(r.out,
            "pipe.flac: error: not a regular file but a FIFO: it is not read\n"
            "/dev/zero: error: not a regular file but a character device: it is not read\n");
  EXPECT_EQ(r.status, 1);
}

// No false alarm: sound files of many kinds, native and Ogg, each "ok".
TEST_F(CheckCliTest, SoundFilesOfEveryKindAreOk) {
  struct Kind {
    unsigned rate, channels, bits;
    uint64_t samples;
    unsigned blocksize;
    Signal signal;
  };
  // The lengths cover the edges: a single sample, 100 samples in a block size of 1152, and exactly
  // three full blocks with no short one at the end. The sample sizes go from 8 to 32 bits and the
  // channels from 1 to 8.
  const std::vector<Kind> kinds = {
      {8000, 1, 8, 1000, 192, Signal::kNoise},        {22050, 1, 12, 1, 4096, Signal::kSine},
      {44100, 2, 16, 4608 * 3, 4608, Signal::kNoise}, {48000, 3, 20, 7000, 576, Signal::kSilence},
      {96000, 6, 24, 20000, 4096, Signal::kNoise},    {192000, 8, 24, 5000, 1152, Signal::kSine},
      {44100, 2, 32, 3000, 1024, Signal::kNoise},     {44100, 2, 16, 100, 1152, Signal::kSine},
  };
  // The option leads the list and the 16 files follow, eight kinds in two containers each, so that
  // one run checks them all.
  std::vector<std::string> names = {"--check"};
  std::string expected;
  for (size_t i = 0; i < kinds.size(); ++i) {
    for (const bool ogg : {false, true}) {
      AudioSpec spec;
      spec.sample_rate = kinds[i].rate;
      spec.channels = kinds[i].channels;
      spec.bits_per_sample = kinds[i].bits;
      spec.total_samples = kinds[i].samples;
      spec.blocksize = kinds[i].blocksize;
      spec.signal = kinds[i].signal;
      spec.ogg = ogg;
      const std::string name = "kind" + std::to_string(i) + (ogg ? ".oga" : ".flac");
      ASSERT_TRUE(MakeFlacFile(Path(name), spec));
      names.push_back(name);
      expected += name + ": ok\n";
    }
  }
  const RunResult r = Run(names);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
}

// Past the first 20 findings the rest are counted, but the sample count,
// which tells how much of the file is lost, is always shown.
TEST_F(CheckCliTest, KeepsTheSampleCountPastTheLimit) {
  const std::string good = MakeGood("many.flac");
  const std::vector<uint64_t> frames = FrameOffsets(Path(good));
  Patch(Path(good), [&](std::string* b) {
    // Works from the last frame to the first, because each insertion moves all that lies behind it
    // and the offsets still to be used must stay right. Frame 0 is left out, which gives 20
    // insertions for 21 frames.
    for (size_t f = frames.size() - 1; f >= 1; --f) b->insert(frames[f], "junk");
  });
  // The frames themselves are whole and still hold 23616 samples, so the wrong total is a finding
  // apart from the junk.
  ASSERT_TRUE(SetTotalSamples(Path(good), 23616 + 1000));
  const RunResult r = Run({"--check", good});
  std::vector<std::string> lines;
  // Each line must end in a newline, the last one too: for a line without one, find returns npos,
  // npos + 1 is 0, and the loop would begin again at the start.
  for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1) {
    lines.push_back(r.out.substr(at, r.out.find('\n', at) - at));
  }
  // Twenty lost syncs, one before each frame after the first, fill the list.
  ASSERT_EQ(lines.size(), 21u) << r.out;
  // The twentieth finding is at index 19, so this line is there in spite of the limit.
  EXPECT_EQ(lines[20],
            "many.flac: error: block 0 (STREAMINFO): STREAMINFO says 24616 samples, the frames "
            "hold 23616");
  EXPECT_EQ(r.status, 1);
}

TEST_F(CheckCliTest, GoodFilesPassAndStatusIsZero) {
  // Two sound files without warnings, which also fixes the wording of the summary for more than
  // one file.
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
    // In STREAMINFO an MD5 of zeros means that none is stored, and a total of 0 that the length is
    // not known. The format allows both, so they are warnings and not errors.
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
  // Only the text up to the first mention of nomd5.flac is compared; that file's own lines were
  // checked in the run before. It is given last, so its count in the summary shows that the run
  // went on past the two bad files.
  EXPECT_EQ(r.out.substr(0, r.out.find("nomd5.flac")),
            "missing.flac: error: cannot be opened: No such file or directory\n"
            "text.flac: error: not a FLAC file: it does not begin with the \"fLaC\" marker\n");
  EXPECT_EQ(r.err, "3 files checked: 0 ok, 1 with warnings, 2 damaged\n");
  EXPECT_EQ(r.status, 1);
}

// The check only reads: it waits for no lock that an edit holds, and a file
// it may not write is checked all the same.
TEST_F(CheckCliTest, ReadsWithoutLockingOrWriting) {
  MakeGood("a.flac");
  // Reading is enough for flock. Close-on-exec keeps the descriptor, and the lock that goes with
  // it, from being handed on to the program under test.
  const int fd = open(Path("a.flac").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The test process holds the lock for both runs below. A lock of this kind belongs to the open
  // file, so the program, which opens the file anew, would run into it if it asked for one.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ASSERT_EQ(chmod(Path("a.flac").c_str(), 0444), 0);
  // A wait of 0 makes a run that wants the lock give up at once, so a check that took locks would
  // fail here rather than be slow.
  const RunResult r = Run({"--check", "a.flac"}, {{"TAGSMITH_LOCK_WAIT", "0"}});
  EXPECT_EQ(r.out, "a.flac: ok\n");
  EXPECT_EQ(r.status, 0);
  // An edit of the same file gives up on the lock.
  EXPECT_EQ(Run({"--set-tag=A=b", "a.flac"}, {{"TAGSMITH_LOCK_WAIT", "0"}}).status, 1);
  // Closing the descriptor releases the lock, so it must come after the edit that has to find it
  // held.
  close(fd);
}

TEST_F(CheckCliTest, IsAMajorOperation) {
  MakeGood("a.flac");
  const RunResult r = Run({"--check", "--list", "a.flac"});
  // Searched for within the output rather than compared whole, so other text on stderr does not
  // matter.
  EXPECT_NE(r.err.find("ERROR: you may only specify one major operation at a time\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
