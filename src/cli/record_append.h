// Growing the command record's lists, for the option handlers.
#ifndef TAGSMITH_CLI_RECORD_APPEND_H_
#define TAGSMITH_CLI_RECORD_APPEND_H_

#include "common/command_options.h"

// Appends an operation (or major argument) with a zeroed argument and returns it.
// The reference is valid until the next append.
Operation& AppendShorthand(CommandOptions* options, OperationKind kind);
Operation& AppendMajor(CommandOptions* options, OperationKind kind);
MajorArgument& AppendMajorArgument(CommandOptions* options, MajorArgumentKind kind);

#endif  // TAGSMITH_CLI_RECORD_APPEND_H_
