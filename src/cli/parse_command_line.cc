// Placeholder until the option handlers land.
#include "cli/parse_command_line.h"

ParseResult ParseCommandLine(int argc, char** argv, CommandOptions* options) {
  (void)argv;
  ParseResult result;
  result.first_file = 1;
  options->prefix_with_filename = argc - 1 > 1 ? 1 : 0;
  return result;
}
void LinkCuedSeekpoints(CommandOptions*) {}
size_t AppendToString(std::string* string, const std::string& text) {
  if (text.empty()) return 0;
  string->append(text);
  return string->size();
}
Operation& AppendShorthand(CommandOptions* options, OperationKind kind) {
  options->ops.operations.emplace_back().kind = kind;
  ++options->ops.num_shorthand;
  return options->ops.operations.back();
}
Operation& AppendMajor(CommandOptions* options, OperationKind kind) {
  options->ops.operations.emplace_back().kind = kind;
  ++options->ops.num_major;
  return options->ops.operations.back();
}
MajorArgument& AppendMajorArgument(CommandOptions* options, MajorArgumentKind kind) {
  options->selection.arguments.emplace_back().kind = kind;
  return options->selection.arguments.back();
}
bool ParseFieldName(const std::string&, const char**) { return true; }
bool ParseFieldSpec(const std::string&, FieldSpec*, const char**) { return false; }
