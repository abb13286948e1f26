// The long options the program knows, one row each. The scanner, the handler
// dispatch, the combination checks and the documentation tests all read these
// rows, so a new option is one row plus its handler.
#ifndef TAGSMITH_CLI_OPTION_TABLE_H_
#define TAGSMITH_CLI_OPTION_TABLE_H_

#include <span>

#include "cli/option_row.h"

// The order matters: the scanner takes the first partial match, and the help
// text follows the same order.
extern const std::span<const OptionRow> kOptionTable;

#endif  // TAGSMITH_CLI_OPTION_TABLE_H_
