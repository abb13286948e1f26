// The command record: everything a run does, filled from the command line by
// ParseCommandLine and read by every operation.
#ifndef TAGSMITH_COMMON_COMMAND_OPTIONS_H_
#define TAGSMITH_COMMON_COMMAND_OPTIONS_H_

#include <FLAC/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/field_spec.h"
#include "common/operation_kind.h"
#include "common/seekpoint_spec.h"

// One operation and its argument; which fields are meaningful depends on the
// kind (see the option handlers in option_handlers.cc).
struct Operation {
  OperationKind kind = OperationKind::kShowMd5sum;
  uint8_t md5sum[16] = {};  // set-md5sum
  uint64_t value = 0;       // set-min-blocksize ... set-total-samples, add-padding
  // show-tag, remove-tag, remove-first-tag: field name; import/export
  // operations: file name; import-picture-from, replace-picture-from: the
  // picture specification; keep-only-tags: the comma list of names.
  std::string text;
  FieldSpec field_spec;          // set-tag, replace-tag
  SeekpointSpec seekpoint_spec;  // add-seekpoint
  // import-cuesheet-from: index in the operation list of the add-seekpoint
  // operation whose SeekpointSpec receives the cue points. Indexes survive the
  // list's growth, unlike pointers.
  std::optional<size_t> seekpoint_link;
  // export-picture-to: index in BlockSelection::arguments of the first
  // block-number argument given before it.
  std::optional<size_t> block_number_link;
};

struct OperationList {
  std::vector<Operation> operations;
  unsigned num_shorthand = 0;
  unsigned num_major = 0;
};

struct BlockTypeEntry {
  FLAC__MetadataType type = FLAC__METADATA_TYPE_STREAMINFO;
  uint8_t application_id[4] = {};
  bool has_id = false;
};

using BlockNumberList = std::vector<uint32_t>;  // each <= 2147483647
using BlockTypeList = std::vector<BlockTypeEntry>;

enum class MajorArgumentKind : uint32_t {
  kBlockNumber = 0,
  kBlockType,
  kExceptBlockType,
  kDataFormat,
  kFromFile,
};

struct MajorArgument {
  MajorArgumentKind kind = MajorArgumentKind::kBlockNumber;
  BlockNumberList block_numbers;  // block-number
  BlockTypeList block_types;      // block-type, except-block-type
  bool is_binary = false;         // data-format
  std::string from_file;          // from-file
};

struct BlockSelection {
  std::vector<MajorArgument> arguments;  // command-line order
  bool has_block_type = false;
  bool has_except_block_type = false;
};

// Whether each line of results begins with the FLAC file's name and a colon.
enum class FilenamePrefix : uint8_t {
  kUndecided,  // neither --with-filename nor --no-filename: decided once the files are known
  kNo,
  kYes,
};

// Where a file of the run came from: ReplayGain takes the files of each
// folder as one album, and all files named one by one as another.
struct FileOrigin {
  int folder_argument = -1;  // which file argument the folder is (from 0); -1: named itself
  std::string folder;        // the folder below it that holds the file
  // Why a file named itself is not read (NotARegularFileText); null: it is.
  const char* refused = nullptr;
};

struct CommandOptions {
  bool preserve_modtime = false;
  FilenamePrefix prefix_with_filename = FilenamePrefix::kUndecided;
  bool utf8_convert = true;
  bool use_padding = true;
  bool cued_seekpoints = true;
  bool ebu_r128 = false;  // ReplayGain 2.0 for add-replay-gain and scan-replay-gain
  bool json = false;      // results as JSON Lines, one object per file (common/json_report.h)
  bool show_long_help = false;
  bool show_version = false;
  bool application_data_format_is_hexdump = false;
  // The listing shows APPLICATION and PICTURE data as one line, not the data.
  bool summarize_data = false;
  OperationList ops;
  BlockSelection selection;
  std::vector<std::string> file_names;   // filled by the driver
  std::vector<FileOrigin> file_origins;  // one per file name, filled by the driver
  bool skip_tagged = false;              // ReplayGain: skip albums tagged already
  std::optional<double> clip_limit;      // ReplayGain: the highest peak after the gain, dB
  unsigned jobs = 0;                     // the thread cap; 0: TAGSMITH_JOBS, or every processor
};

// The first operation of the kind in command-line order, or null.
inline const Operation* FindFirst(const OperationList& ops, OperationKind kind) {
  for (const Operation& op : ops.operations) {
    if (op.kind == kind) return &op;
  }
  return nullptr;
}
inline Operation* FindFirst(OperationList& ops, OperationKind kind) {
  return const_cast<Operation*>(FindFirst(static_cast<const OperationList&>(ops), kind));
}

#endif  // TAGSMITH_COMMON_COMMAND_OPTIONS_H_
