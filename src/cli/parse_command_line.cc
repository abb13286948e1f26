#include "cli/parse_command_line.h"

#include <FLAC/format.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "cli/option_arguments.h"
#include "cli/option_scanner.h"
#include "cli/option_table.h"
#include "common/fatal_error.h"

namespace {

// What a handler gets: the record, the option's full name (also when the user
// typed an abbreviation), its argument (nullptr for options without one) and
// the operation kind its row names.
struct OptionCall {
  CommandOptions* options;
  const char* name;
  const char* argument;
  OperationKind kind;
};

// A handler applies one option; it reports a bad argument on stderr and
// returns false.
using OptionHandler = bool (*)(const OptionCall& call);

const Operation* FindOperation(const CommandOptions& options, OperationKind kind) {
  for (const Operation& op : options.ops.operations) {
    if (op.kind == kind) return &op;
  }
  return nullptr;
}

template <typename T>
T& AppendGrowing(std::vector<T>* list) {
  try {
    // The list starts at 50 entries and doubles from there.
    if (list->capacity() == 0) list->reserve(50);
    return list->emplace_back();
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for option list");
  }
}

void WarnUndocumented(const char* name) {
  fprintf(stderr,
          "WARNING: undocumented option --%s should be used with caution,\n"
          "         only for repairing a damaged STREAMINFO block\n",
          name);
}

// Appends the set operation with its value and warns that it is a repair tool.
bool AppendSetValue(const OptionCall& call, uint64_t value) {
  AppendShorthand(call.options, call.kind).value = value;
  WarnUndocumented(call.name);
  return true;
}

// Options that only set a flag.

bool PreserveModtime(const OptionCall& call) {
  call.options->preserve_modtime = true;
  return true;
}
bool WithFilename(const OptionCall& call) {
  call.options->prefix_with_filename = 1;
  return true;
}
bool NoFilename(const OptionCall& call) {
  call.options->prefix_with_filename = 0;
  return true;
}
bool NoUtf8Convert(const OptionCall& call) {
  call.options->utf8_convert = false;
  return true;
}
bool DontUsePadding(const OptionCall& call) {
  call.options->use_padding = false;
  return true;
}
bool NoCuedSeekpoints(const OptionCall& call) {
  call.options->cued_seekpoints = false;
  return true;
}
bool EbuR128(const OptionCall& call) {
  call.options->ebu_r128 = true;
  return true;
}
bool Help(const OptionCall& call) {
  call.options->show_long_help = true;
  return true;
}
bool Version(const OptionCall& call) {
  call.options->show_version = true;
  return true;
}

// Operations without an argument.

bool Shorthand(const OptionCall& call) {
  AppendShorthand(call.options, call.kind);
  return true;
}
bool Major(const OptionCall& call) {
  AppendMajor(call.options, call.kind);
  return true;
}

// STREAMINFO repairs.

bool SetMd5sum(const OptionCall& call) {
  uint8_t md5sum[16];
  if (!ParseMd5sum(call.argument, md5sum)) {
    fprintf(stderr, "ERROR (--%s): bad MD5 sum\n", call.name);
    return false;
  }
  memcpy(AppendShorthand(call.options, call.kind).md5sum, md5sum, sizeof md5sum);
  WarnUndocumented(call.name);
  return true;
}

bool SetValueInRange(const OptionCall& call, uint32_t low, uint32_t high) {
  uint32_t value = 0;
  if (!ParseUnsigned(call.argument, &value) || value < low || value > high) {
    fprintf(stderr, "ERROR (--%s): value must be >= %u and <= %u\n", call.name, low, high);
    return false;
  }
  return AppendSetValue(call, value);
}

bool SetBlocksize(const OptionCall& call) {
  return SetValueInRange(call, 16, 65535);
}
bool SetBps(const OptionCall& call) {
  return SetValueInRange(call, 4, 32);
}

bool SetFramesize(const OptionCall& call) {
  const unsigned bits = call.kind == OperationKind::kSetMinFramesize
                            ? FLAC__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN
                            : FLAC__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN;
  uint32_t value = 0;
  if (!ParseUnsigned(call.argument, &value) || value >= (1u << bits)) {
    fprintf(stderr, "ERROR (--%s): value must be a %u-bit unsigned integer\n", call.name, bits);
    return false;
  }
  return AppendSetValue(call, value);
}

bool SetSampleRate(const OptionCall& call) {
  uint32_t value = 0;
  if (!ParseUnsigned(call.argument, &value) || !FLAC__format_sample_rate_is_valid(value)) {
    fprintf(stderr, "ERROR (--%s): invalid sample rate\n", call.name);
    return false;
  }
  return AppendSetValue(call, value);
}

bool SetChannels(const OptionCall& call) {
  uint32_t value = 0;
  if (!ParseUnsigned(call.argument, &value) || value == 0 || value > 8) {
    fprintf(stderr, "ERROR (--%s): value must be > 0 and <= %u\n", call.name, 8u);
    return false;
  }
  return AppendSetValue(call, value);
}

bool SetTotalSamples(const OptionCall& call) {
  const unsigned bits = FLAC__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN;
  uint64_t value = 0;
  if (!ParseUnsigned64(call.argument, &value) || value >= (uint64_t{1} << bits)) {
    fprintf(stderr, "ERROR (--%s): value must be a %u-bit unsigned integer\n", call.name, bits);
    return false;
  }
  return AppendSetValue(call, value);
}

// Tags.

bool TagName(const OptionCall& call) {
  const char* violation = nullptr;
  if (!ParseFieldName(call.argument, &violation)) {
    fprintf(stderr, "ERROR (--%s): malformed vorbis comment field name \"%s\",\n       %s\n",
            call.name, call.argument, violation);
    return false;
  }
  AppendShorthand(call.options, call.kind).text = call.argument;
  return true;
}

bool SetTag(const OptionCall& call) {
  FieldSpec spec;
  const char* violation = nullptr;
  if (!ParseFieldSpec(call.argument, &spec, &violation)) {
    fprintf(stderr, "ERROR (--%s): malformed vorbis comment field \"%s\",\n       %s\n", call.name,
            call.argument, violation);
    return false;
  }
  spec.field_value_from_file = strcmp(call.name, "set-tag-from-file") == 0;
  AppendShorthand(call.options, OperationKind::kSetTag).field_spec = std::move(spec);
  return true;
}

bool RemoveReplayGain(const OptionCall& call) {
  static const char* const kTags[] = {
      "REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
      "REPLAYGAIN_ALBUM_GAIN",         "REPLAYGAIN_ALBUM_PEAK",
  };
  for (const char* tag : kTags) AppendShorthand(call.options, OperationKind::kRemoveTag).text = tag;
  return true;
}

// Operations on files and pictures.

bool FileName(const OptionCall& call) {
  if (call.argument[0] == '\0') {
    fprintf(stderr, "ERROR (--%s): missing filename\n", call.name);
    return false;
  }
  AppendShorthand(call.options, call.kind).text = call.argument;
  return true;
}

bool ImportCuesheetFrom(const OptionCall& call) {
  bool ok = true;
  if (FindOperation(*call.options, OperationKind::kImportCuesheetFrom) != nullptr) {
    fprintf(stderr, "ERROR (--%s): may be specified only once\n", call.name);
    ok = false;
  }
  return FileName(call) && ok;
}

bool ImportPictureFrom(const OptionCall& call) {
  if (call.argument[0] == '\0') {
    fprintf(stderr, "ERROR (--%s): missing specification\n", call.name);
    return false;
  }
  AppendShorthand(call.options, call.kind).text = call.argument;
  return true;
}

bool ExportPictureTo(const OptionCall& call) {
  if (!FileName(call)) return false;
  // The picture to export is named by a --block-number given before this option.
  const auto& arguments = call.options->selection.arguments;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].kind == MajorArgumentKind::kBlockNumber) {
      call.options->ops.operations.back().block_number_link = i;
      break;
    }
  }
  return true;
}

bool AddSeekpoint(const OptionCall& call) {
  const char* violation = nullptr;
  if (!CheckSeekpointItem(call.argument, &violation)) {
    fprintf(stderr, "ERROR (--%s): malformed seekpoint specification \"%s\",\n       %s\n",
            call.name, call.argument, violation);
    return false;
  }
  // Every --add-seekpoint adds to one operation, at the place of the first.
  auto& operations = call.options->ops.operations;
  Operation* op = nullptr;
  for (Operation& candidate : operations) {
    if (candidate.kind == OperationKind::kAddSeekpoint) {
      op = &candidate;
      break;
    }
  }
  if (op == nullptr) op = &AppendShorthand(call.options, OperationKind::kAddSeekpoint);
  AppendToString(&op->seekpoint_spec, call.argument);
  AppendToString(&op->seekpoint_spec, ";");
  return true;
}

bool AddPadding(const OptionCall& call) {
  const unsigned bits = FLAC__STREAM_METADATA_LENGTH_LEN;
  uint32_t length = 0;
  if (!ParseStrtoulLength(call.argument, &length) || length >= (1u << bits)) {
    fprintf(stderr, "ERROR (--%s): illegal length \"%s\", length must be >= 0 and < 2^%u\n",
            call.name, call.argument, bits);
    return false;
  }
  AppendShorthand(call.options, call.kind).value = length;
  return true;
}

// Block selection.

bool BlockNumber(const OptionCall& call) {
  MajorArgument& argument = AppendMajorArgument(call.options, MajorArgumentKind::kBlockNumber);
  if (!ParseBlockNumberList(call.argument, &argument.block_numbers)) {
    fprintf(stderr, "ERROR: malformed block number specification \"%s\"\n", call.argument);
    return false;
  }
  return true;
}

bool BlockType(const OptionCall& call) {
  const bool except = strcmp(call.name, "except-block-type") == 0;
  BlockSelection& selection = call.options->selection;
  (except ? selection.has_except_block_type : selection.has_block_type) = true;
  MajorArgument& argument = AppendMajorArgument(
      call.options, except ? MajorArgumentKind::kExceptBlockType : MajorArgumentKind::kBlockType);
  if (!ParseBlockTypeList(call.argument, &argument.block_types)) {
    fprintf(stderr, "ERROR (--%s): malformed block type specification \"%s\"\n", call.name,
            call.argument);
    return false;
  }
  return true;
}

bool DataFormat(const OptionCall& call) {
  MajorArgument& argument = AppendMajorArgument(call.options, MajorArgumentKind::kDataFormat);
  if (strcmp(call.argument, "binary") == 0) {
    argument.is_binary = true;
  } else if (strcmp(call.argument, "text") == 0) {
    argument.is_binary = false;
  } else {
    fprintf(stderr, "ERROR (--%s): illegal data format \"%s\"\n", call.name, call.argument);
    return false;
  }
  return true;
}

bool ApplicationDataFormat(const OptionCall& call) {
  if (strcmp(call.argument, "hexdump") == 0) {
    call.options->application_data_format_is_hexdump = true;
  } else if (strcmp(call.argument, "text") == 0) {
    call.options->application_data_format_is_hexdump = false;
  } else {
    fprintf(stderr, "ERROR (--%s): illegal application data format \"%s\"\n", call.name,
            call.argument);
    return false;
  }
  return true;
}

bool FromFile(const OptionCall& call) {
  AppendMajorArgument(call.options, MajorArgumentKind::kFromFile).from_file = call.argument;
  return true;
}

struct HandlerEntry {
  const char* name;
  OptionHandler handler;
  OperationKind kind;  // the operation the handler appends, where it needs one
};

constexpr OperationKind kNone = OperationKind::kShowMd5sum;  // unused by the handler

const HandlerEntry kHandlers[] = {
    {"preserve-modtime", PreserveModtime, kNone},
    {"with-filename", WithFilename, kNone},
    {"no-filename", NoFilename, kNone},
    {"no-utf8-convert", NoUtf8Convert, kNone},
    {"dont-use-padding", DontUsePadding, kNone},
    {"no-cued-seekpoints", NoCuedSeekpoints, kNone},
    {"show-md5sum", Shorthand, OperationKind::kShowMd5sum},
    {"show-min-blocksize", Shorthand, OperationKind::kShowMinBlocksize},
    {"show-max-blocksize", Shorthand, OperationKind::kShowMaxBlocksize},
    {"show-min-framesize", Shorthand, OperationKind::kShowMinFramesize},
    {"show-max-framesize", Shorthand, OperationKind::kShowMaxFramesize},
    {"show-sample-rate", Shorthand, OperationKind::kShowSampleRate},
    {"show-channels", Shorthand, OperationKind::kShowChannels},
    {"show-bps", Shorthand, OperationKind::kShowBps},
    {"show-total-samples", Shorthand, OperationKind::kShowTotalSamples},
    {"set-md5sum", SetMd5sum, OperationKind::kSetMd5sum},
    {"set-min-blocksize", SetBlocksize, OperationKind::kSetMinBlocksize},
    {"set-max-blocksize", SetBlocksize, OperationKind::kSetMaxBlocksize},
    {"set-min-framesize", SetFramesize, OperationKind::kSetMinFramesize},
    {"set-max-framesize", SetFramesize, OperationKind::kSetMaxFramesize},
    {"set-sample-rate", SetSampleRate, OperationKind::kSetSampleRate},
    {"set-channels", SetChannels, OperationKind::kSetChannels},
    {"set-bps", SetBps, OperationKind::kSetBps},
    {"set-total-samples", SetTotalSamples, OperationKind::kSetTotalSamples},
    {"show-vendor-tag", Shorthand, OperationKind::kShowVendorTag},
    {"show-tag", TagName, OperationKind::kShowTag},
    {"remove-all-tags", Shorthand, OperationKind::kRemoveAllTags},
    {"remove-tag", TagName, OperationKind::kRemoveTag},
    {"remove-first-tag", TagName, OperationKind::kRemoveFirstTag},
    {"set-tag", SetTag, OperationKind::kSetTag},
    {"set-tag-from-file", SetTag, OperationKind::kSetTag},
    {"import-tags-from", FileName, OperationKind::kImportTagsFrom},
    {"export-tags-to", FileName, OperationKind::kExportTagsTo},
    {"import-cuesheet-from", ImportCuesheetFrom, OperationKind::kImportCuesheetFrom},
    {"export-cuesheet-to", FileName, OperationKind::kExportCuesheetTo},
    {"import-picture-from", ImportPictureFrom, OperationKind::kImportPictureFrom},
    {"export-picture-to", ExportPictureTo, OperationKind::kExportPictureTo},
    {"add-seekpoint", AddSeekpoint, OperationKind::kAddSeekpoint},
    {"add-replay-gain", Shorthand, OperationKind::kAddReplayGain},
    {"scan-replay-gain", Shorthand, OperationKind::kScanReplayGain},
    {"remove-replay-gain", RemoveReplayGain, OperationKind::kRemoveTag},
    {"add-padding", AddPadding, OperationKind::kAddPadding},
    {"help", Help, kNone},
    {"version", Version, kNone},
    {"list", Major, OperationKind::kList},
    {"append", Major, OperationKind::kAppend},
    {"remove", Major, OperationKind::kRemove},
    {"remove-all", Major, OperationKind::kRemoveAll},
    {"merge-padding", Major, OperationKind::kMergePadding},
    {"sort-padding", Major, OperationKind::kSortPadding},
    {"block-number", BlockNumber, kNone},
    {"block-type", BlockType, kNone},
    {"except-block-type", BlockType, kNone},
    {"data-format", DataFormat, kNone},
    {"application-data-format", ApplicationDataFormat, kNone},
    {"from-file", FromFile, kNone},
    {"ebu-r128", EbuR128, kNone},
};

const HandlerEntry* FindHandler(const char* name) {
  for (const HandlerEntry& entry : kHandlers) {
    if (strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

bool HasOptionHandler(const char* name) {
  return FindHandler(name) != nullptr;
}

ParseResult ParseCommandLine(int argc, char** argv, CommandOptions* options) {
  ParseResult result;
  ScannerState scanner;
  for (;;) {
    int index = -1;
    const int found = NextOption(argc, argv, kOptionTable, &scanner, &index);
    if (found == kEndOfOptions) break;
    if (found != 0) {
      result.has_errors = true;  // the scanner has reported it
      continue;
    }
    const OptionEntry& option = kOptionTable[index];
    const HandlerEntry* entry = FindHandler(option.name);
    // A handler's argument is never null, even for options that take none.
    const char* argument = scanner.option_argument != nullptr ? scanner.option_argument : "";
    bool ok;
    try {
      ok = entry->handler({options, option.name, argument, entry->kind});
    } catch (const std::bad_alloc&) {
      FatalError("out of memory during strdup()");
    }
    if (!ok) result.has_errors = true;
  }
  result.first_file = scanner.scan_index < argc ? scanner.scan_index : argc;
  if (options->prefix_with_filename == 2) {
    options->prefix_with_filename = argc - result.first_file > 1 ? 1 : 0;
  }
  return result;
}

void LinkCuedSeekpoints(CommandOptions* options) {
  auto& operations = options->ops.operations;
  size_t import = 0;
  while (import < operations.size() &&
         operations[import].kind != OperationKind::kImportCuesheetFrom) {
    ++import;
  }
  if (import == operations.size()) return;
  size_t seekpoints = 0;
  while (seekpoints < operations.size() &&
         operations[seekpoints].kind != OperationKind::kAddSeekpoint) {
    ++seekpoints;
  }
  if (seekpoints == operations.size()) AppendShorthand(options, OperationKind::kAddSeekpoint);
  operations[import].seekpoint_link = seekpoints;
}

Operation& AppendShorthand(CommandOptions* options, OperationKind kind) {
  Operation& op = AppendGrowing(&options->ops.operations);
  op.kind = kind;
  ++options->ops.num_shorthand;
  return op;
}

Operation& AppendMajor(CommandOptions* options, OperationKind kind) {
  Operation& op = AppendGrowing(&options->ops.operations);
  op.kind = kind;
  ++options->ops.num_major;
  return op;
}

MajorArgument& AppendMajorArgument(CommandOptions* options, MajorArgumentKind kind) {
  MajorArgument& argument = AppendGrowing(&options->selection.arguments);
  argument.kind = kind;
  return argument;
}
