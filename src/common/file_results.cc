/*
 * Fixes where results go: the constructors store the stream, the optional prefix and the report
 * that Say chooses between.
 */
#include "common/file_results.h"

#include "common/json_report.h"

void ResultText::Prefix() const {
  if (prefix != nullptr) fprintf(out, "%s:", prefix);
}

FileResults::FileResults() : text_{stdout, nullptr} {}

FileResults::FileResults(const char* name, bool prefixed, FileReport* report, FILE* out)
    : text_{out, prefixed ? name : nullptr}, report_(report) {}

Json& FileResults::Object() const {
  // Say calls this only when report_ is not null.
  return report_->object;
}

void WriteReportLine(FileReport& report) {
  WriteJsonLine(report, stdout);
}
