// One long option as a row of data: its name, its argument, its handler, the
// operation it appends, its rule on the number of files and its help lines.
// The rows are those of common/option_rows.def; the table of them is
// kOptionTable (cli/option_table.h). The handlers (cli/option_handlers.h)
// need the row alone.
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

// How many FLAC files a run with the option's operation may name.
enum class OneFileRule : uint8_t {
  kAnyFiles,
  kOneFile,
  kOneFileWhenStandardInput,  // only when its argument is "-"
  // Unless its argument is "-": one file written per FLAC file would keep
  // only the last file's results.
  kOneFileUnlessStandardOutput,
};

inline constexpr bool kArgument = true;
inline constexpr bool kNoArgument = false;
inline constexpr std::optional<OperationKind> kNoKind = std::nullopt;
// The help of an option that --help leaves out (the STREAMINFO repairs,
// --append, --from-file and --help itself).
inline constexpr const char* kNotInHelp = nullptr;
// The help of an option that the lines of another option name (the block
// selection of --list, --no-cued-seekpoints).
inline constexpr const char* kDescribedElsewhere = "";

struct OptionRow {
  // Every field is given: a row cannot leave one to a default.
  constexpr OptionRow(const char* row_name, bool row_has_argument, OptionHandler row_handler,
                      std::optional<OperationKind> row_kind, OneFileRule row_one_file,
                      const char* row_help)
      : name(row_name),
        has_argument(row_has_argument),
        handler(row_handler),
        kind(row_kind),
        one_file(row_one_file),
        help(row_help) {}

  const char* name;  // without the leading "--"
  bool has_argument;
  OptionHandler handler;
  // The operation the handler appends, if any. Its kind also makes the
  // option shorthand or major (IsMajorKind).
  std::optional<OperationKind> kind;
  OneFileRule one_file;
  // Its lines of --help, each ending in a line end; kNotInHelp or
  // kDescribedElsewhere.
  const char* help;
};

#endif  // TAGSMITH_CLI_OPTION_ROW_H_
