#ifndef TAGSMITH_LISTING_MAJOR_EXECUTOR_H_
#define TAGSMITH_LISTING_MAJOR_EXECUTOR_H_

#include <string>

#include "common/command_options.h"

// Runs the run's one major operation on one file: reads the chain itself,
// writes the file after every operation but list and append. Returns false
// when the file failed, after reporting why on stderr.
bool MajorExecutor(const std::string& filename, const CommandOptions& options);

#endif  // TAGSMITH_LISTING_MAJOR_EXECUTOR_H_
