// What an operation kind is: its enumerator and its row of kOperationKinds,
// holding the option that creates it, whether it can change the file it runs
// on and whether it is shorthand or major. Both are made from the rows of
// common/option_rows.def, which also give each kind its option, its help and
// its routine.
#ifndef TAGSMITH_COMMON_OPERATION_KIND_H_
#define TAGSMITH_COMMON_OPERATION_KIND_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// Operation kinds are named after the options that create them.
enum class OperationKind : uint32_t {
#define OPERATION(kind, name, argument, handler, effect, mode, files, routine, help) kind,
#include "common/option_rows.def"
};

// Whether operations of the kind may change the file they run on, whether or
// not they change anything in a given run. A file that is to be changed is
// refused when its metadata could not all be read (a damaged block), so a kind
// that only reads must say so to run on such a file. kAdds: it may also add
// what the file does not hold yet, so it makes the block it writes to (the
// tag operations create a VORBIS_COMMENT block for exactly these kinds).
enum class FileEffect : uint8_t { kReads, kChanges, kAdds };

// Shorthand kinds run together on each file in turn; a major kind runs alone.
enum class KindMode : uint8_t { kShorthand, kMajor };

struct KindRow {
  OperationKind kind;
  const char* option;  // the option that creates it, without "--"
  FileEffect effect;
  KindMode mode;
};

// Row i holds kind i: both follow the order of the rows.
inline constexpr KindRow kOperationKinds[] = {
#define OPERATION(kind, name, argument, handler, effect, mode, files, routine, help) \
  {OperationKind::kind, name, FileEffect::effect, KindMode::mode},
#include "common/option_rows.def"
};

inline constexpr size_t kOperationKindCount = std::size(kOperationKinds);

// The row of a kind.
constexpr const KindRow& RowOf(OperationKind kind) {
  return kOperationKinds[static_cast<size_t>(kind)];
}

constexpr bool IsMajorKind(OperationKind kind) {
  return RowOf(kind).mode == KindMode::kMajor;
}

// Whether operations of the kind may change the file they run on (FileEffect).
constexpr bool ChangesFile(OperationKind kind) {
  return RowOf(kind).effect != FileEffect::kReads;
}

// Whether operations of the kind may add what the file does not hold yet.
constexpr bool AddsToFile(OperationKind kind) {
  return RowOf(kind).effect == FileEffect::kAdds;
}

// The name of each kind's routine as its row writes it, for the check below.
inline constexpr std::string_view kRoutineNames[] = {
#define OPERATION(kind, name, argument, handler, effect, mode, files, routine, help) #routine,
#include "common/option_rows.def"
};

// Whether has_case(kind) holds for every kind whose row names the routine: a
// routine that serves several kinds checks with it, at compile time, that it
// has a case for each of them.
template <typename HasCase>
constexpr bool HasCaseForEveryKindOf(std::string_view routine, HasCase has_case) {
  for (size_t i = 0; i < kOperationKindCount; ++i) {
    if (kRoutineNames[i] == routine && !has_case(static_cast<OperationKind>(i))) return false;
  }
  return true;
}

// What a family routine does with a kind that has no case there (which
// HasCaseForEveryKindOf rules out for the kinds whose rows name it): says so
// on stderr, naming the option, and returns false.
bool NoRoutine(const char* filename, OperationKind kind);

#endif  // TAGSMITH_COMMON_OPERATION_KIND_H_
