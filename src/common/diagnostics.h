// The one channel for what a run says on standard error: every error,
// warning and note about a file or the command line is written through it,
// and nothing else in the program writes to standard error (the progress
// line, which is no message, draws on the terminal by itself).
//
//   fflush(stdout);  // where the results written so far must come first
//   Diagnostic("%s: ERROR: reading metadata\n", name);
//
// Text goes out at once and unchanged, one write to the descriptor for each
// call as stdio's unbuffered standard error does it. With --json each line
// is also kept for the report of the file it is about (KeepDiagnostics,
// CaptureDiagnosticsFor in common/json_report.h), which says them again in
// its "messages".
#ifndef TAGSMITH_COMMON_DIAGNOSTICS_H_
#define TAGSMITH_COMMON_DIAGNOSTICS_H_

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

// printf-like.
void Diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DiagnosticV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The text as it is.
void DiagnosticText(std::string_view text);

// While on, each line written is also appended, without its line end, to
// the lines set by KeepDiagnosticLinesIn (none: kept nowhere). Turning it
// off gives a line not finished yet to where it was begun.
void KeepDiagnostics(bool on);
// Where the lines written from now on are kept (null: nowhere); a line not
// finished yet goes to where it was begun.
void KeepDiagnosticLinesIn(std::vector<std::string>* lines);

#endif  // TAGSMITH_COMMON_DIAGNOSTICS_H_
