// The long options the program knows, in the order the scanner matches them.
#ifndef TAGSMITH_CLI_OPTION_TABLE_H_
#define TAGSMITH_CLI_OPTION_TABLE_H_

#include <cstddef>

struct OptionEntry {
  const char* name;  // without the leading "--"; nullptr ends the table
  int has_argument;  // 0 none, 1 required
};

// kOptionCount entries followed by {nullptr, 0}. The order matters: the scanner
// takes the first partial match, and the help text follows the same order.
inline constexpr size_t kOptionCount = 57;
extern const OptionEntry kOptionTable[kOptionCount + 1];

#endif  // TAGSMITH_CLI_OPTION_TABLE_H_
