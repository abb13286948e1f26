#include "cli/option_table.h"

#include <string_view>

#include "cli/option_handlers.h"

namespace {

using enum OperationKind;
using enum OneFileRule;

constexpr OptionRow kRows[] = {
#define OPERATION(kind, name, argument, handler, effect, mode, files, routine, help) \
  {name, argument, handler, kind, files, help},
#define OPTION(name, argument, handler, kind, files, help) \
  {name, argument, handler, kind, files, help},
#include "common/option_rows.def"
};

// What the combination checks rely on: a kind in every row with a one-file
// rule, and no name twice. (The handlers are checked by a test: a function's
// address is no constant under the sanitizers.)
constexpr bool RowsAreComplete() {
  for (const OptionRow& row : kRows) {
    if (row.one_file != kAnyFiles && !row.kind) return false;
    for (const OptionRow& other : kRows) {
      if (&other != &row && std::string_view(other.name) == row.name) return false;
    }
  }
  return true;
}
static_assert(RowsAreComplete(), "every option row needs a name of its own and the kind it reads");

}  // namespace

// The span refers to kRows without copying it and takes its length from the array, so a new row
// needs no count changed. The extern declaration in the header gives this const object external
// linkage; kRows itself stays private to this source.
const std::span<const OptionRow> kOptionTable(kRows);
