// The check of damaged files, which reads what other code refuses: arbitrary
// bytes after "fLaC", or arbitrary Ogg pages, are checked as --check checks
// a file. The report must hold together (every finding counted, no more
// kept than the limit), its text form must be one line per finding with no
// control character, and its --json line must parse back to the same counts
// and findings.
//
// Input: a flags byte (bit 0: the rest is a whole Ogg file, read as Ogg FLAC;
// else the bytes after "fLaC" of a native file), then the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/check_report.h"
#include "check/file_check.h"
#include "common/json_report.h"
#include "fuzz_support.h"

namespace {

const std::string& NativePath() {
  static const std::string path = MakeTempPath("f.flac");
  return path;
}

const std::string& OggPath() {
  static const std::string path = MakeTempPath("f.oga");
  return path;
}

// What a printer writes, in memory.
template <typename Print>
std::string Printed(const CheckReport& report, Print print) {
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  Require(out != nullptr);
  print(report, out);
  Require(fclose(out) == 0);
  std::string text(data, size);
  free(data);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool ogg = (data[0] & 1) != 0;
  const std::string& path = ogg ? OggPath() : NativePath();
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteBytes(path, ogg ? rest : "fLaC" + rest);

  const CheckReport report = CheckFile(path);
  // The sample count is kept past the limit.
  Require(report.findings.size() <= CheckReport::kMaxFindings + 1);
  size_t errors = 0;
  for (const Finding& f : report.findings) errors += f.severity == Severity::kError ? 1 : 0;
  Require(errors + report.dropped_errors == report.errors);
  Require(report.findings.size() - errors + report.dropped_warnings == report.warnings);

  const std::string text = Printed(report, PrintFileReport);
  size_t lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    const size_t end = text.find('\n', at);
    Require(end != std::string::npos);
    const std::string line = text.substr(at, end - at);
    Require(line.starts_with(path + ": "));
    for (const char c : line) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    at = end + 1;
  }
  const size_t dropped = report.dropped_errors + report.dropped_warnings;
  Require(lines == (report.findings.empty() ? 1 : report.findings.size() + (dropped > 0 ? 1 : 0)));

  const std::string line = Printed(report, PrintFileReportAsJson);
  Require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
  const Json parsed = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  Require(parsed.is_object());
  Require(parsed.value("status", "") == (report.damaged() ? "failed" : "ok"));
  const Json& check = parsed["check"];
  Require(check["errors"] == report.errors && check["warnings"] == report.warnings);
  Require(check["more_errors"] == report.dropped_errors);
  Require(check["more_warnings"] == report.dropped_warnings);
  Require(check["findings"].is_array() && check["findings"].size() == report.findings.size());
  for (size_t i = 0; i < report.findings.size(); ++i) {
    const Json& f = check["findings"][i];
    const Finding& kept = report.findings[i];
    Require(f["severity"] == (kept.severity == Severity::kError ? "error" : "warning"));
    // Text that is not UTF-8 (bytes of the file quoted in it) is base64.
    Require(f["text"].is_string() || f["text"].contains("base64"));
    Require(f.contains("block") == kept.place.block.has_value());
    Require(f.contains("sample") == kept.place.sample.has_value());
    Require(f.contains("page") == kept.place.page.has_value());
    Require(f.contains("byte") == kept.place.byte.has_value());
  }
  return 0;
}
