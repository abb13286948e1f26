// What the check found in one file: a plain record of findings, each with
// its severity, its place in the file and a text, which the printers turn
// into the report (PrintFileReport writes the text form).
#ifndef TAGSMITH_CHECK_CHECK_REPORT_H_
#define TAGSMITH_CHECK_CHECK_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/file_results.h"

enum class Severity {
  // The file works as it is, but something in it is not as the format wants
  // it or could not be verified (no MD5 stored, a tag of another format
  // around the stream).
  kWarning,
  // Something in the file is wrong or lost: the file is damaged.
  kError,
};

// Where a finding is; each part is given when it is known. None at all means
// the file as a whole.
struct Place {
  std::optional<unsigned> block;     // metadata block number, STREAMINFO being 0
  const char* block_type = nullptr;  // its type's name, with block
  std::optional<uint64_t> sample;    // first sample (per channel) of the frame concerned
  std::optional<uint64_t> page;      // Ogg page number, from 0 in file order
  std::optional<uint64_t> byte;      // offset from the start of the file
};

Place BlockPlace(unsigned block, const char* type);
Place SamplePlace(uint64_t sample);
Place BytePlace(uint64_t byte);

struct Finding {
  Severity severity = Severity::kError;
  Place place;
  std::string text;
};

struct CheckReport {
  // Findings past this many are counted, not kept: a file that is noise
  // from some point on would otherwise give one per frame.
  static constexpr size_t kMaxFindings = 20;

  std::string name;
  std::vector<Finding> findings;  // in the order they were found
  size_t errors = 0;              // every error found, kept or not
  size_t warnings = 0;
  size_t dropped_errors = 0;  // of those, the ones not kept
  size_t dropped_warnings = 0;

  // A finding past kMaxFindings is counted only, unless always_kept (the
  // file's sample count, which tells how much of it is lost).
  void Add(Severity severity, const Place& place, std::string text, bool always_kept = false);
  bool damaged() const { return errors > 0; }
};

// The text of a finding, printf-style, cut at 511 bytes.
std::string FindingText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "block 2 (SEEKTABLE)", "sample 4096, byte 8192", "page 5, byte 9000", ...; "" for the whole file.
std::string PlaceText(const Place& place);

// The text form: "<name>: ok" for a file without findings, else one line per
// finding, "<name>: error: <place>: <text>" or "<name>: warning: ...", and
// one line for the findings not kept. Control characters of a text (which
// may quote the file: a MIME type, a description) are written as \xHH.
void PrintFileReport(const CheckReport& report, FILE* out);

// Says the report as the file's results: in text PrintFileReport's lines
// (which always name the file), with --json the "check" field of the file's
// object, holding the counts of errors and warnings, the findings kept (each
// its severity, text, and the parts of its place that are known) and how
// many more of each were found. The object's "status" is its owner's: a
// damaged file's report is failed.
void SayCheckReport(const CheckReport& report, const FileResults& results);

// The same report as the one --json line a run writes for it: the file's
// object with "status" "failed" for a damaged file, and its "check".
void PrintFileReportAsJson(const CheckReport& report, FILE* out);

#endif  // TAGSMITH_CHECK_CHECK_REPORT_H_
