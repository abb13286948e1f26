/*
 * Tallies the findings of one file and renders them as text or as JSON. The checks build a place
 * with the small helpers and a text with FindingText, then hand both to Add, which updates the
 * counters and keeps the finding if there is room. Both printers read the same finished record:
 * the kept findings in order, then the counts of those dropped. A finding therefore has to be
 * added before the report is printed or said.
 */
#include "check/check_report.h"

#include <cinttypes>
#include <cstdarg>
#include <utility>

#include "common/json_report.h"

Place BlockPlace(unsigned block, const char* type) {
  Place place;
  place.block = block;
  place.block_type = type;
  return place;
}

Place SamplePlace(uint64_t sample) {
  Place place;
  place.sample = sample;
  return place;
}

Place BytePlace(uint64_t byte) {
  Place place;
  place.byte = byte;
  return place;
}

// The totals go up before the limit is tested, so damaged() stays right for findings that are not
// kept. With 20 findings held, another ordinary warning raises warnings and dropped_warnings by
// one and leaves the list alone; an always_kept one becomes the 21st entry.
void CheckReport::Add(Severity severity, const Place& place, std::string text, bool always_kept) {
  const bool error = severity == Severity::kError;
  ++(error ? errors : warnings);
  if (findings.size() >= kMaxFindings && !always_kept) {
    ++(error ? dropped_errors : dropped_warnings);
    return;
  }
  findings.push_back({severity, place, std::move(text)});
}

std::string FindingText(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf ends the text with a NUL even when it cuts it, so the conversion to a string stops
  // inside the array.
  return text;
}

std::string PlaceText(const Place& place) {
  std::string text;
  const auto part = [&text](const std::string& s) {
    if (!text.empty()) text += ", ";
    text += s;
  };
  // Tests whether the number is present, not its value: block 0 is STREAMINFO and has to be
  // printed.
  if (place.block) {
    part("block " + std::to_string(*place.block) +
         (place.block_type ? std::string(" (") + place.block_type + ")" : std::string()));
  }
  if (place.sample) part("sample " + std::to_string(*place.sample));
  if (place.page) part("page " + std::to_string(*place.page));
  if (place.byte) part("byte " + std::to_string(*place.byte));
  return text;
}

namespace {

// The text with its control characters as \xHH, so that bytes of the file
// quoted in it cannot move a terminal's cursor or change its colours.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would compare as negative, fall below 0x20
    // and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[5];
      snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void PrintFileReport(const CheckReport& report, FILE* out) {
  const char* name = report.name.c_str();
  if (report.errors == 0 && report.warnings == 0) {
    fprintf(out, "%s: ok\n", name);
    return;
  }
  for (const Finding& f : report.findings) {
    const char* severity = f.severity == Severity::kError ? "error" : "warning";
    const std::string place = PlaceText(f.place);
    if (place.empty()) {
      fprintf(out, "%s: %s: %s\n", name, severity, Printable(f.text).c_str());
    } else {
      fprintf(out, "%s: %s: %s: %s\n", name, severity, place.c_str(), Printable(f.text).c_str());
    }
  }
  const size_t dropped = report.dropped_errors + report.dropped_warnings;
  if (dropped > 0) {
    // One dropped error is enough to label the line an error: 3 errors and 2 warnings dropped give
    // "error: 5 more findings (3 errors, 2 warnings)".
    fprintf(out, "%s: %s: %zu more finding%s (%zu errors, %zu warnings)\n", name,
            report.dropped_errors > 0 ? "error" : "warning", dropped, dropped == 1 ? "" : "s",
            report.dropped_errors, report.dropped_warnings);
  }
}

namespace {

// The report's "check" field of the file's object: the counts of errors and
// warnings, the findings kept and how many more of each were found.
void AddCheckFields(const CheckReport& report, Json& object) {
  Json& check = object["check"];
  check["errors"] = report.errors;
  check["warnings"] = report.warnings;
  Json& findings = check["findings"];
  // Made an array before the loop, so a file without findings still gets an empty list.
  findings = Json::array();
  for (const Finding& f : report.findings) {
    Json finding;
    finding["severity"] = f.severity == Severity::kError ? "error" : "warning";
    if (f.place.block) {
      finding["block"] = *f.place.block;
      if (f.place.block_type != nullptr) finding["block_type"] = f.place.block_type;
    }
    if (f.place.sample) finding["sample"] = *f.place.sample;
    if (f.place.page) finding["page"] = *f.place.page;
    if (f.place.byte) finding["byte"] = *f.place.byte;
    finding["text"] = JsonText(f.text);
    findings.push_back(std::move(finding));
  }
  check["more_errors"] = report.dropped_errors;
  check["more_warnings"] = report.dropped_warnings;
}

}  // namespace

void SayCheckReport(const CheckReport& report, const FileResults& results) {
  results.Say([&](const ResultText& text) { PrintFileReport(report, text.out); },
              [&](Json& object) { AddCheckFields(report, object); });
}

void PrintFileReportAsJson(const CheckReport& report, FILE* out) {
  FileReport json = NewFileReport(report.name);
  // Warnings alone do not make the file failed.
  json.failed = report.damaged();
  AddCheckFields(report, json.object);
  WriteJsonLine(json, out);
}
