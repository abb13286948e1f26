// Argument vectors made from the input, through the scanner, the option
// handlers and the combination checks, up to where files would be opened.
// The run's list of files is left out: it walks the folders the input names,
// and the checks take the file arguments as its files.
//
// Input: one byte of flags (bit 0 sets POSIXLY_CORRECT), then the arguments
// after the program name, separated by NUL bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_options.h"
#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

// What a run may rely on once the checks have passed.
void CheckRecord(const CommandOptions& options) {
  const auto& operations = options.ops.operations;
  Require(options.prefix_with_filename != FilenamePrefix::kUndecided);
  Require(options.ops.num_major + options.ops.num_shorthand == operations.size());
  Require(options.ops.num_major <= 1);
  Require(options.ops.num_major == 0 || options.ops.num_shorthand == 0);
  for (const Operation& op : operations) {
    if (op.seekpoint_link) {
      Require(op.kind == OperationKind::kImportCuesheetFrom);
      Require(*op.seekpoint_link < operations.size());
      Require(operations[*op.seekpoint_link].kind == OperationKind::kAddSeekpoint);
    }
    if (op.block_number_link) {
      Require(op.kind == OperationKind::kExportPictureTo);
      Require(*op.block_number_link < options.selection.arguments.size());
      Require(options.selection.arguments[*op.block_number_link].kind ==
              MajorArgumentKind::kBlockNumber);
    }
    if (op.kind == OperationKind::kSetTag) {
      Require(op.field_spec.field_value.size() == op.field_spec.field_value_length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    setenv("POSIXLY_CORRECT", "1", 1);
  } else {
    unsetenv("POSIXLY_CORRECT");
  }
  // The texts live in one buffer; argv points into it, as the system's does.
  std::string texts(reinterpret_cast<const char*>(data) + 1, size - 1);
  texts.push_back('\0');
  std::vector<char*> argv;
  static char program[] = "tagsmith";
  argv.push_back(program);
  for (size_t start = 0; start < texts.size();) {
    argv.push_back(&texts[start]);
    start = texts.find('\0', start) + 1;
  }
  const std::vector<char*> given = argv;
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  CommandOptions options;
  const bool ok = ParseAndCheck(argc, argv.data(), &options) && CheckRun(&options);

  // The scanner only reorders the pointers, and keeps the program name first.
  std::vector<char*> after(argv.begin(), argv.end() - 1);
  Require(after[0] == program);
  std::vector<char*> sorted_given = given;
  std::sort(sorted_given.begin(), sorted_given.end());
  std::sort(after.begin(), after.end());
  Require(after == sorted_given);
  if (ok) CheckRecord(options);
  return 0;
}
