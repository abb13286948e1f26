#include "common/json_report.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/diagnostics.h"

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF (the sequences that JSON's
// strings can carry and that the library writes unchanged).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The report the diagnostics are kept for.
FileReport* diagnostics_target = nullptr;

// Where WriteJsonLine finds a binary value the library wrote: it writes one
// with no bytes as this, then the subtype, then "}". Nothing else is written
// so: no object of a report has a field named "bytes", and a quote inside a
// string is written escaped.
constexpr std::string_view kBinaryMark = "{\"bytes\":[],\"subtype\":";

// Moves the bytes of every binary value of the tree into taken, leaving an
// empty binary value whose subtype is their index there.
void TakeBinaries(Json& value, std::vector<Json::binary_t>* taken) {
  if (value.is_binary()) {
    taken->push_back(std::move(value.get_binary()));
    value = Json::binary({}, taken->size() - 1);
  } else if (value.is_structured()) {
    for (Json& item : value) TakeBinaries(item, taken);
  }
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two base64 characters of every 12-bit value: two look-ups give the
// four characters of three bytes.
struct PairTable {
  char pairs[4096][2];
  constexpr PairTable() : pairs() {
    for (int i = 0; i < 4096; ++i) {
      pairs[i][0] = kAlphabet[i >> 6];
      pairs[i][1] = kAlphabet[i & 63];
    }
  }
};
constexpr PairTable kPairs;

// Writes the base64 form of size bytes to out, which has room for
// (size + 2) / 3 * 4 characters.
void EncodeBase64(const uint8_t* data, size_t size, char* out) {
  size_t i = 0;
  for (; i + 3 <= size; i += 3, out += 4) {
    const uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    memcpy(out, kPairs.pairs[group >> 12], 2);
    memcpy(out + 2, kPairs.pairs[group & 4095], 2);
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = uint32_t{data[i]} << 16 | (two ? uint32_t{data[i + 1]} << 8 : 0);
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = two ? kAlphabet[(group >> 6) & 63] : '=';
    out[3] = '=';
  }
}

// Writes the bytes to out as a base64 string, quotes included, a part at a
// time: the whole text is never held in memory.
void WriteBase64String(const Json::binary_t& bytes, FILE* out) {
  constexpr size_t kPart = 3 * 16 * 1024;  // bytes: a whole number of groups
  char text[kPart / 3 * 4];
  fputc('"', out);
  for (size_t at = 0; at < bytes.size(); at += kPart) {
    const size_t size = std::min(kPart, bytes.size() - at);
    EncodeBase64(bytes.data() + at, size, text);
    fwrite(text, 1, (size + 2) / 3 * 4, out);
  }
  fputc('"', out);
}

}  // namespace

FileReport NewFileReport(std::string_view file_name) {
  FileReport report;
  report.object["kind"] = "file";
  report.object["file"] = JsonText(file_name);
  report.object["status"] = "ok";
  return report;
}

FileReport NewAlbumReport(const char* operation, std::span<const std::string> file_names,
                          std::string_view folder) {
  FileReport report;
  report.object["kind"] = "album";
  report.object["operation"] = operation;
  if (!folder.empty()) report.object["folder"] = JsonText(folder);
  Json& files = report.object["files"] = Json::array();
  for (const std::string& name : file_names) files.push_back(JsonText(name));
  report.object["status"] = "ok";
  return report;
}

void WriteJsonLine(FileReport& report, FILE* out) {
  report.object["status"] = report.failed ? "failed" : "ok";
  if (!report.messages.empty()) {
    Json& messages = report.object["messages"] = Json::array();
    for (const std::string& line : report.messages) messages.push_back(JsonText(line));
  }
  std::vector<Json::binary_t> binaries;
  TakeBinaries(report.object, &binaries);
  const std::string dumped = report.object.dump();
  // Each binary value as a base64 string in its place; base64 needs no
  // escaping in JSON.
  size_t from = 0;
  for (size_t mark = dumped.find(kBinaryMark); mark != std::string::npos;
       mark = dumped.find(kBinaryMark, from)) {
    fwrite(dumped.data() + from, 1, mark - from, out);
    const size_t number = mark + kBinaryMark.size();
    const size_t end = dumped.find('}', number);
    WriteBase64String(binaries.at(std::stoul(dumped.substr(number, end - number))), out);
    from = end + 1;
  }
  fwrite(dumped.data() + from, 1, dumped.size() - from, out);
  fputc('\n', out);
}

Json JsonBytes(const uint8_t* data, size_t size) {
  return Json::binary(size != 0 ? Json::binary_t::container_type(data, data + size)
                                : Json::binary_t::container_type());
}

Json JsonText(std::string_view bytes) {
  if (IsUtf8(bytes)) return Json(bytes);
  Json wrapped;
  wrapped["base64"] = Base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return wrapped;
}

std::string Base64(const uint8_t* data, size_t size) {
  std::string text((size + 2) / 3 * 4, '=');
  EncodeBase64(data, size, text.data());
  return text;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(2 * count, '0');
  for (size_t i = 0; i < count; ++i) {
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return hex;
}

Json JsonTagEntry(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  const std::string_view stored(reinterpret_cast<const char*>(entry.entry),
                                entry.entry != nullptr ? entry.length : 0);
  const size_t equals = stored.find('=');
  Json tag;
  tag["name"] = JsonText(stored.substr(0, equals));
  tag["value"] = equals == std::string_view::npos ? Json() : JsonText(stored.substr(equals + 1));
  return tag;
}

void ReplayGainReport::Focus(size_t file_index) const {
  CaptureDiagnosticsFor(files[file_index]);
}

void ReplayGainReport::FocusAlbum() const {
  CaptureDiagnosticsFor(album);
}

DiagnosticsCapture::DiagnosticsCapture() {
  KeepDiagnostics(true);
}

DiagnosticsCapture::~DiagnosticsCapture() {
  KeepDiagnostics(false);
  CaptureDiagnosticsFor(nullptr);
}

FileReport* DiagnosticsTarget() {
  return diagnostics_target;
}

void CaptureDiagnosticsFor(FileReport* report) {
  diagnostics_target = report;
  KeepDiagnosticLinesIn(report != nullptr ? &report->messages : nullptr);
}
