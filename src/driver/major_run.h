// The run of a major operation on one file.
#ifndef TAGSMITH_DRIVER_MAJOR_RUN_H_
#define TAGSMITH_DRIVER_MAJOR_RUN_H_

#include <string>

#include "common/command_options.h"

struct FileReport;

// Runs the run's one major operation on one file through an edit session
// (one that only reads for list): reads the chain, runs the operation
// (RunBlockOperation) and writes the file after every operation but list and
// append. Returns false when the file failed, after reporting why on stderr.
// With a report (--json), the listing goes into it instead of to stdout
// (common/file_results.h).
bool RunMajorOperation(const std::string& filename, const CommandOptions& options,
                       FileReport* report = nullptr);

#endif  // TAGSMITH_DRIVER_MAJOR_RUN_H_
