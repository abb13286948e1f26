#include "cli/parse_command_line.h"

#include <cstdio>
#include <new>

#include "cli/option_scanner.h"
#include "cli/option_table.h"
#include "cli/record_append.h"
#include "common/diagnostics.h"
#include "common/fatal_error.h"

ParseResult ParseCommandLine(int argc, char** argv, CommandOptions* options) {
  ParseResult result;
  ScannerState scanner;
  for (;;) {
    int index = -1;
    const int found = NextOption(argc, argv, kOptionTable, &scanner, &index);
    if (found == kEndOfOptions) break;
    if (found != 0) {
      result.has_errors = true;  // the scanner has reported it
      continue;
    }
    const OptionRow& row = kOptionTable[index];
    // A handler's argument is never null, even for options that take none.
    const char* argument = scanner.option_argument != nullptr ? scanner.option_argument : "";
    bool ok;
    try {
      ok = row.handler({options, row, argument});
    } catch (const std::bad_alloc&) {
      // What a handler allocates is the copy of its argument's text (or a
      // list parsed from it): reported as every failed copy of an argument is.
      FatalError("out of memory during strdup()");
    }
    if (!ok) result.has_errors = true;
  }
  // --summarize-data shapes what --list shows and nothing else: given alone,
  // it would be ignored without a word.
  if (options->summarize_data) {
    bool lists = false;
    for (const Operation& op : options->ops.operations)
      lists = lists || op.kind == OperationKind::kList;
    if (!lists) {
      Diagnostic("ERROR: --summarize-data may only be used with --list\n");
      result.has_errors = true;
    }
  }
  result.first_file = scanner.scan_index < argc ? scanner.scan_index : argc;
  result.prefix_chosen = options->prefix_with_filename != FilenamePrefix::kUndecided;
  if (!result.prefix_chosen) {
    // With more than one file, each line says which it is about.
    options->prefix_with_filename =
        argc - result.first_file > 1 ? FilenamePrefix::kYes : FilenamePrefix::kNo;
  }
  return result;
}

void LinkCuedSeekpoints(CommandOptions* options) {
  auto& operations = options->ops.operations;
  size_t import = 0;
  while (import < operations.size() &&
         operations[import].kind != OperationKind::kImportCuesheetFrom) {
    ++import;
  }
  if (import == operations.size()) return;
  size_t seekpoints = 0;
  while (seekpoints < operations.size() &&
         operations[seekpoints].kind != OperationKind::kAddSeekpoint) {
    ++seekpoints;
  }
  // The new operation lands at the old size, which seekpoints already holds: with two operations
  // it becomes index 2.
  if (seekpoints == operations.size()) AppendShorthand(options, OperationKind::kAddSeekpoint);
  operations[import].seekpoint_link = seekpoints;
}
