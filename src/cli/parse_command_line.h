// Fills the command record from the argument vector.
#ifndef TAGSMITH_CLI_PARSE_COMMAND_LINE_H_
#define TAGSMITH_CLI_PARSE_COMMAND_LINE_H_

#include "common/command_options.h"

struct ParseResult {
  bool has_errors = false;  // a bad option or argument was reported on stderr
  int first_file = 1;       // argv[first_file .. argc-1] are the file names
  // --with-filename or --no-filename decided prefix_with_filename, rather
  // than the number of file arguments.
  bool prefix_chosen = false;
};

// Scans argv (reordering it so the file names come last), applies every option
// to *options and reports every bad one on stderr. prefix_with_filename is
// decided afterwards (kYes or kNo). Ends the program through FatalError only
// when memory runs out.
ParseResult ParseCommandLine(int argc, char** argv, CommandOptions* options);

// Links the first import-cuesheet-from operation to the first add-seekpoint
// operation, appending an empty one when there is none.
void LinkCuedSeekpoints(CommandOptions* options);

#endif  // TAGSMITH_CLI_PARSE_COMMAND_LINE_H_
