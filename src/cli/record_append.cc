/*
 * Appends default-initialized entries to the command record's lists and sets their kind, ending
 * the run through FatalError when memory runs out.
 */
#include "cli/record_append.h"

#include <new>
#include <vector>

#include "common/fatal_error.h"

namespace {

template <typename T>
T& AppendGrowing(std::vector<T>* list) {
  try {
    // The list starts at 50 entries and doubles from there.
    if (list->capacity() == 0) list->reserve(50);
    // Growth past capacity, such as the 51st entry, moves the list and invalidates references
    // returned earlier.
    return list->emplace_back();
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for option list");
  }
}

}  // namespace

Operation& AppendShorthand(CommandOptions* options, OperationKind kind) {
  Operation& op = AppendGrowing(&options->ops.operations);
  op.kind = kind;
  ++options->ops.num_shorthand;
  return op;
}

// Shares one list with AppendShorthand, so command-line order survives across both; only the
// counter differs.
Operation& AppendMajor(CommandOptions* options, OperationKind kind) {
  Operation& op = AppendGrowing(&options->ops.operations);
  op.kind = kind;
  ++options->ops.num_major;
  return op;
}

// Leaves the selection's has_block_type and has_except_block_type flags untouched.
MajorArgument& AppendMajorArgument(CommandOptions* options, MajorArgumentKind kind) {
  MajorArgument& argument = AppendGrowing(&options->selection.arguments);
  argument.kind = kind;
  return argument;
}
