#ifndef TAGSMITH_DRIVER_DRIVER_H_
#define TAGSMITH_DRIVER_DRIVER_H_

#include "common/command_options.h"

// The whole run: parse, list the run's files (ListRunFiles), check the
// combinations, then the check, the major operation or the shorthand
// operations on every file, then ReplayGain. Returns the exit status, 0 for
// success and 1 for failure.
int ProgramDriver(int argc, char** argv);

// Parses argv into *options, with the file arguments as file_names (a
// folder is one of them until ListRunFiles walks it) and, unless an option
// chose it, prefix_with_filename kUndecided. Touches no file system. Returns
// false, after reporting every fault (the combination faults of CheckRun
// among them) and printing the short usage, when an option or argument is
// wrong or no file is named; the combinations of a command line without such
// a fault are left to CheckRun, since some rules count the run's files.
bool ParseAndCheck(int argc, char** argv, CommandOptions* options);

// Whether the run lists its files (ListRunFiles) before CheckRun: it has
// operations to run on them.
bool ListsFiles(const CommandOptions& options);

// The checks of a run once its files are listed: decides an undecided
// prefix_with_filename by their number, checks the combinations of options
// and links the cued seek points. Returns false after reporting every broken
// rule and printing the short usage. Touches no file system.
bool CheckRun(CommandOptions* options);

#endif  // TAGSMITH_DRIVER_DRIVER_H_
