// Prints the option names of the option table as a libFuzzer dictionary, one
// quoted token a line ("--name", and "--name=" for an option that takes an
// argument), for scripts/make-fuzz-seeds.
#include <cstdio>

#include "cli/option_table.h"

int main() {
  for (const OptionRow& row : kOptionTable) {
    printf("\"--%s%s\"\n", row.name, row.has_argument ? "=" : "");
  }
  return 0;
}
