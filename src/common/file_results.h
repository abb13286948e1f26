// The one way the results of a run leave it. An operation says each of its
// results once, through the FileResults of the file it runs on, in both of
// the result's forms; the run's mode decides which form is written:
// - text: the result's lines on standard output, through C stdio, each
//   after the file's name and a colon when the run prefixes them
//   (ResultText::prefix; the writer puts it before every line it writes);
// - --json: fields of the file's object (its FileReport,
//   common/json_report.h), which the run writes as one line once the file
//   is done (WriteReportLine).
// Errors, warnings and notes are no results: they go through the
// diagnostics channel (common/diagnostics.h). Nothing else in the program
// writes to standard output but the help and version texts.
//
//   ctx.results.Say(
//       [&](const ResultText& text) { ListBlock(*block, number, text.prefix, ..., text.out); },
//       [&](Json& object) { blocks->push_back(BlockJson(*block, number)); });
#ifndef TAGSMITH_COMMON_FILE_RESULTS_H_
#define TAGSMITH_COMMON_FILE_RESULTS_H_

#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <type_traits>

using Json = nlohmann::ordered_json;  // as in common/json_report.h
struct FileReport;                    // common/json_report.h

// Where a result's text goes.
struct ResultText {
  FILE* out;           // standard output
  const char* prefix;  // the file's name, to go before each line as "name:"; null for none

  // Writes "prefix:" when there is a prefix.
  void Prefix() const;
};

class FileResults {
 public:
  // Text on standard output, without a prefix.
  FileResults();
  // The results of the file name: fields of *report when there is a report
  // (--json), else text on out, each line after "name:" when prefixed. The
  // name and the report must outlive the results.
  FileResults(const char* name, bool prefixed, FileReport* report, FILE* out = stdout);

  // Says one result: write_text(const ResultText&) writes its text, or
  // add_fields(Json& object) adds its fields to the file's object, by the
  // run's mode. Returns what the form that ran returned (true for one that
  // returns nothing): a text written to standard output may fail where its
  // fields cannot.
  template <typename WriteText, typename AddFields>
  bool Say(WriteText&& write_text, AddFields&& add_fields) const {
    if (report_ != nullptr) return Returned(add_fields, Object());
    return Returned(write_text, text_);
  }

 private:
  template <typename Form, typename Argument>
  static bool Returned(Form& form, Argument& argument) {
    if constexpr (std::is_void_v<std::invoke_result_t<Form&, Argument&>>) {
      form(argument);
      return true;
    } else {
      return form(argument);
    }
  }
  Json& Object() const;

  ResultText text_;
  FileReport* report_ = nullptr;
};

// The form of a result that has nothing to say in text, or in JSON.
inline constexpr auto kNoText = [](const ResultText&) {};
inline constexpr auto kNoFields = [](Json&) {};

// Writes a finished report (a file's or an album's) as its --json line on
// standard output (WriteJsonLine).
void WriteReportLine(FileReport& report);

#endif  // TAGSMITH_COMMON_FILE_RESULTS_H_
