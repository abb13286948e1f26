// One long option as a row of data: its name, its argument, its handler and
// the operation it appends. The table of rows is kOptionTable
// (cli/option_table.h); the handlers (cli/option_handlers.h) need the row
// alone.
#ifndef TAGSMITH_CLI_OPTION_ROW_H_
#define TAGSMITH_CLI_OPTION_ROW_H_

#include <cstdint>
#include <optional>

#include "common/command_options.h"

struct OptionRow;

// What a handler gets: the record, the option's row (its full name also when
// the user typed an abbreviation) and its argument, "" for an option without one.
struct OptionCall {
  CommandOptions* options;
  const OptionRow& row;
  const char* argument;
};

// A handler applies one option; it reports a bad argument on stderr and
// returns false.
using OptionHandler = bool (*)(const OptionCall& call);

// When the option's operation refuses a run over more than one FLAC file.
enum class OneFileRule : uint8_t {
  kNone,
  kAlways,
  kWhenStandardInput,  // only when its argument is "-"
  // Unless its argument is "-": one file written per FLAC file would keep
  // only the last file's results.
  kUnlessStandardOutput,
};

struct OptionRow {
  const char* name = "";  // without the leading "--"
  bool has_argument = false;
  OptionHandler handler = nullptr;
  // The operation the handler appends, if any. Its kind also makes the
  // option shorthand or major (IsMajorKind); it needs its row in
  // kOperationKinds (common/operation_kind.h).
  std::optional<OperationKind> kind = std::nullopt;
  OneFileRule one_file = OneFileRule::kNone;
  // --help names it. It leaves out the STREAMINFO repairs, --append,
  // --from-file and itself.
  bool in_help = true;
};

#endif  // TAGSMITH_CLI_OPTION_ROW_H_
