// The long-option scanner: hands out the options of an argument vector one at a
// time, in command-line order, and moves the other arguments (the file names)
// behind them.
#ifndef TAGSMITH_CLI_OPTION_SCANNER_H_
#define TAGSMITH_CLI_OPTION_SCANNER_H_

#include <span>

#include "cli/option_row.h"

// NextOption's results besides an option found (0).
inline constexpr int kEndOfOptions = -1;
inline constexpr int kBadOption = '?';

// Where scanning stands. A zero-initialised state (or scan_index set to 0)
// starts a fresh scan at argv[1].
struct ScannerState {
  int scan_index = 1;                     // next element of argv to look at
  const char* option_argument = nullptr;  // argument of the option just returned
  const char* next_char = nullptr;        // where scanning goes on inside an element
  int first_nonoption = 0;                // skipped non-options: [first, last)
  int last_nonoption = 0;
  bool require_order = false;  // POSIXLY_CORRECT: stop at the first non-option
  const char* posixly_correct = nullptr;
  bool initialized = false;
};

// Returns 0 for an option, with its row index in *option_index and, when it
// takes one, its argument in state->option_argument (pointing into argv's
// texts). Returns kBadOption after printing a diagnostic, prefixed with argv[0],
// to stderr; the caller counts the error and calls again. Returns
// kEndOfOptions at the end: then argv[state->scan_index .. argc-1] are the
// non-option arguments, in the order given. Only the order of argv's pointers
// changes. "--" ends the options; with POSIXLY_CORRECT set in the environment
// the first non-option does too.
int NextOption(int argc, char** argv, std::span<const OptionRow> table, ScannerState* state,
               int* option_index);

#endif  // TAGSMITH_CLI_OPTION_SCANNER_H_
