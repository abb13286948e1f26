#include "support/test_images.h"

#include <algorithm>

namespace {

void PutBigEndian16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
  out->push_back(static_cast<char>(v & 0xFF));
}
void PutBigEndian32(std::string* out, uint32_t v) {
  PutBigEndian16(out, v >> 16);
  PutBigEndian16(out, v & 0xFFFF);
}
void PutLittleEndian16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::string& bytes) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// A zlib stream of uncompressed ("stored") deflate blocks.
std::string StoredZlib(const std::string& raw) {
  std::string out = "\x78\x01";
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - pos, 65535);
    const bool last = pos + n == raw.size();
    out.push_back(last ? 1 : 0);
    PutLittleEndian16(&out, static_cast<uint32_t>(n));
    PutLittleEndian16(&out, static_cast<uint32_t>(~n & 0xFFFF));
    out.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  PutBigEndian32(&out, Adler32(raw));
  return out;
}

unsigned PngChannels(PngColour colour) {
  switch (colour) {
    case PngColour::kRgb:
      return 3;
    case PngColour::kGreyAlpha:
      return 2;
    case PngColour::kRgba:
      return 4;
    default:
      return 1;
  }
}

// Collects variable-length codes into bytes, most significant bit first
// (JPEG) or least significant bit first (GIF).
class BitWriter {
 public:
  explicit BitWriter(bool msb_first) : msb_first_(msb_first) {}
  void Put(uint32_t code, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned bit = msb_first_ ? code >> (bits - 1 - i) & 1 : code >> i & 1;
      if (msb_first_) {
        current_ |= bit << (7 - used_);
      } else {
        current_ |= bit << used_;
      }
      if (++used_ == 8) Flush();
    }
  }
  // Pads the last byte (with 1 bits for JPEG, as decoders expect) and
  // returns the bytes.
  std::string Finish() {
    if (used_ > 0) {
      if (msb_first_) current_ |= (1u << (8 - used_)) - 1;
      Flush();
    }
    return bytes_;
  }

 private:
  void Flush() {
    bytes_.push_back(static_cast<char>(current_));
    // A JPEG scan never holds a bare FF byte; these scans write none (all
    // their codes are 0 bits), but stay correct if one appears.
    if (msb_first_ && current_ == 0xFF) bytes_.push_back('\0');
    current_ = 0;
    used_ = 0;
  }
  bool msb_first_;
  unsigned current_ = 0;
  unsigned used_ = 0;
  std::string bytes_;
};

// One Huffman table holding the single 1-bit code "0" for symbol 0: DC
// difference 0, or AC end of block (a run of one block in progressive scans).
std::string OneCodeHuffmanTable(uint8_t class_and_id) {
  std::string table(1, static_cast<char>(class_and_id));
  table.push_back(1);  // one code of length 1
  table.append(15, '\0');
  table.push_back(0);  // its symbol
  return table;
}

std::string ScanHeader(const std::vector<uint8_t>& component_ids, uint8_t ss, uint8_t se) {
  std::string payload(1, static_cast<char>(component_ids.size()));
  for (uint8_t id : component_ids) {
    payload.push_back(static_cast<char>(id));
    payload.push_back(0);  // DC and AC table 0
  }
  payload.push_back(static_cast<char>(ss));
  payload.push_back(static_cast<char>(se));
  payload.push_back(0);  // successive approximation: none
  return JpegSegment(0xDA, payload);
}

}  // namespace

std::string PngChunk(const std::string& type, const std::string& data) {
  std::string out;
  PutBigEndian32(&out, static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  PutBigEndian32(&out, Crc32(body));
  return out;
}

std::string MakePng(const PngSpec& spec) {
  std::string out = "\x89PNG\r\n\x1A\n";
  std::string ihdr;
  PutBigEndian32(&ihdr, spec.width);
  PutBigEndian32(&ihdr, spec.height);
  ihdr.push_back(static_cast<char>(spec.bit_depth));
  ihdr.push_back(static_cast<char>(spec.colour));
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  out += PngChunk("IHDR", ihdr);
  for (const std::string& chunk : spec.extra_chunks) out += chunk;
  if (spec.palette_entries > 0) {
    std::string palette;
    for (unsigned i = 0; i < spec.palette_entries; ++i) {
      palette.push_back(static_cast<char>(i));
      palette.push_back(static_cast<char>(255 - i));
      palette.push_back(static_cast<char>(i * 7));
    }
    out += PngChunk("PLTE", palette);
  }
  // Every row: filter type 0, then zero samples (black, or palette entry 0).
  const uint64_t row_bits = uint64_t{spec.width} * PngChannels(spec.colour) * spec.bit_depth;
  const std::string row = std::string(1, '\0') + std::string((row_bits + 7) / 8, '\0');
  std::string raw;
  for (uint32_t y = 0; y < spec.height; ++y) raw += row;
  out += PngChunk("IDAT", StoredZlib(raw));
  out += PngChunk("IEND", "");
  return out;
}

std::string JpegSegment(uint8_t marker, const std::string& payload) {
  std::string out = "\xFF";
  out.push_back(static_cast<char>(marker));
  PutBigEndian16(&out, static_cast<uint32_t>(payload.size() + 2));
  return out + payload;
}

std::string MakeJpeg(const JpegSpec& spec) {
  std::string out = "\xFF\xD8";
  out += JpegSegment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  for (const std::string& segment : spec.extra_segments) out += segment;
  out += JpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // all quantisers 1

  std::string frame(1, 8);  // sample precision
  PutBigEndian16(&frame, spec.height);
  PutBigEndian16(&frame, spec.width);
  frame.push_back(static_cast<char>(spec.components));
  std::vector<uint8_t> ids;
  for (uint8_t c = 1; c <= spec.components; ++c) {
    ids.push_back(c);
    frame.push_back(static_cast<char>(c));
    frame.push_back(0x11);  // no subsampling
    frame.push_back(0);     // quantisation table 0
  }
  out.append(spec.fill_bytes, '\xFF');
  out += JpegSegment(spec.progressive ? 0xC2 : 0xC0, frame);
  out += JpegSegment(0xC4, OneCodeHuffmanTable(0x00) + OneCodeHuffmanTable(0x10));

  // Every 8x8 block is flat mid-grey: DC difference 0 and no AC coefficient.
  const unsigned blocks = ((spec.width + 7u) / 8) * ((spec.height + 7u) / 8);
  if (!spec.progressive) {
    out += ScanHeader(ids, 0, 63);
    BitWriter bits(true);
    for (unsigned b = 0; b < blocks * spec.components; ++b) bits.Put(0b00, 2);  // DC 0, EOB
    out += bits.Finish();
  } else {
    out += ScanHeader(ids, 0, 0);  // the DC coefficients of all components
    BitWriter dc(true);
    for (unsigned b = 0; b < blocks * spec.components; ++b) dc.Put(0, 1);
    out += dc.Finish();
    for (uint8_t id : ids) {  // then each component's AC coefficients
      out += ScanHeader({id}, 1, 63);
      BitWriter ac(true);
      for (unsigned b = 0; b < blocks; ++b) ac.Put(0, 1);
      out += ac.Finish();
    }
  }
  return out + "\xFF\xD9";
}

std::string MakeGif(const GifSpec& spec) {
  const unsigned bits = spec.table_bits & 7u;
  std::string out = spec.gif87a ? "GIF87a" : "GIF89a";
  PutLittleEndian16(&out, spec.width);
  PutLittleEndian16(&out, spec.height);
  out.push_back(static_cast<char>(0x80 | bits << 4 | bits));  // global table, its size
  out.push_back(0);                                           // background colour
  out.push_back(0);                                           // pixel aspect ratio
  for (unsigned i = 0; i < (2u << bits); ++i) out.append({char(i), char(i), char(i)});

  out.push_back(',');  // image descriptor: whole screen, no local table
  PutLittleEndian16(&out, 0);
  PutLittleEndian16(&out, 0);
  PutLittleEndian16(&out, spec.width);
  PutLittleEndian16(&out, spec.height);
  out.push_back(0);

  // Every pixel colour 0, each code after a clear code, so that the code
  // table never grows and every code keeps the starting width.
  const unsigned min_code_size = std::max(2u, bits + 1);
  const uint32_t clear = 1u << min_code_size;
  BitWriter codes(false);
  for (uint32_t i = 0; i < uint32_t{spec.width} * spec.height; ++i) {
    codes.Put(clear, min_code_size + 1);
    codes.Put(0, min_code_size + 1);
  }
  codes.Put(clear + 1, min_code_size + 1);  // end of information
  const std::string data = codes.Finish();
  out.push_back(static_cast<char>(min_code_size));
  for (size_t pos = 0; pos < data.size(); pos += 255) {
    const size_t n = std::min<size_t>(255, data.size() - pos);
    out.push_back(static_cast<char>(n));
    out.append(data, pos, n);
  }
  out.push_back(0);  // end of the image data
  return out + ";";
}
