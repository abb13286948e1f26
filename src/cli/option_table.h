// The long options the program knows, one row each, made from
// common/option_rows.def. The scanner, the handler dispatch, the combination
// checks and the documentation tests all read these rows.
#ifndef TAGSMITH_CLI_OPTION_TABLE_H_
#define TAGSMITH_CLI_OPTION_TABLE_H_

#include <span>

#include "cli/option_row.h"

// In the order of --help. The scanner does not depend on the order: an
// abbreviation that begins two names is ambiguous wherever they stand.
extern const std::span<const OptionRow> kOptionTable;

#endif  // TAGSMITH_CLI_OPTION_TABLE_H_
