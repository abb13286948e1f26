/*
 * Carries out one command-line option per call: checks its argument and records the result in
 * call.options. A handler returns true when the option is accepted; otherwise it prints a
 * diagnostic and returns false. Simple switches set a field, operations are appended to a list,
 * and block selections go to a list of major arguments. The kind of an operation comes from the
 * option's row, so one handler can serve several options, but a row whose handler reads the kind
 * must have one. Some handlers look at what earlier calls recorded, so the order of the calls
 * matters.
 */
#include "cli/option_handlers.h"

#include <FLAC/format.h>
#include <locale.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/option_arguments.h"
#include "cli/record_append.h"
#include "common/c_locale.h"
#include "common/diagnostics.h"
#include "common/field_spec.h"
#include "common/replaygain_tag_names.h"
#include "common/unsigned_number.h"

namespace {

// Called only once the argument has been accepted, so a rejected value gives the error without
// this warning.
void WarnUndocumented(const char* name) {
  Diagnostic(
      "WARNING: undocumented option --%s should be used with caution,\n"
      "         only for repairing a damaged STREAMINFO block\n",
      name);
}

// Appends the set operation with its value and warns that it is a repair tool.
bool AppendSetValue(const OptionCall& call, uint64_t value) {
  AppendShorthand(call.options, *call.row.kind).value = value;
  WarnUndocumented(call.row.name);
  return true;
}

// Both ends are allowed. The range is tested only if the parse succeeded, and nothing is appended
// on failure.
bool SetValueInRange(const OptionCall& call, uint32_t low, uint32_t high) {
  uint32_t value = 0;
  if (!ParseUnsigned(call.argument, &value) || value < low || value > high) {
    Diagnostic("ERROR (--%s): value must be >= %u and <= %u\n", call.row.name, low, high);
    return false;
  }
  return AppendSetValue(call, value);
}

// Parses a tag field argument into a set-tag operation.
bool AppendSetTag(const OptionCall& call, bool value_from_file) {
  FieldSpec spec;
  const char* violation = nullptr;
  // Parsed into a local first, so that a malformed field leaves no operation behind.
  if (!ParseFieldSpec(call.argument, &spec, &violation)) {
    Diagnostic("ERROR (--%s): malformed vorbis comment field \"%s\",\n       %s\n", call.row.name,
               call.argument, violation);
    return false;
  }
  // Set after the parse, since the option used, not the argument, decides whether the value is
  // read from a file.
  spec.field_value_from_file = value_from_file;
  AppendShorthand(call.options, *call.row.kind).field_spec = std::move(spec);
  return true;
}

// Parses a block type list into a major argument of the given kind.
bool AppendBlockTypes(const OptionCall& call, MajorArgumentKind kind) {
  // The flag for the kind is set before the list is parsed, so it records that the option was
  // given even if its argument is then refused.
  BlockSelection& selection = call.options->selection;
  (kind == MajorArgumentKind::kExceptBlockType ? selection.has_except_block_type
                                               : selection.has_block_type) = true;
  // The entry is appended first and parsed in place. Nothing may be appended between here and the
  // parse, as growing the list could move the entry that the reference names.
  MajorArgument& argument = AppendMajorArgument(call.options, kind);
  if (!ParseBlockTypeList(call.argument, &argument.block_types)) {
    Diagnostic("ERROR (--%s): malformed block type specification \"%s\"\n", call.row.name,
               call.argument);
    return false;
  }
  return true;
}

}  // namespace

// Options that only set a flag.

bool PreserveModtime(const OptionCall& call) {
  call.options->preserve_modtime = true;
  return true;
}
bool WithFilename(const OptionCall& call) {
  // Shares one field with NoFilename, so the later of the two calls decides.
  call.options->prefix_with_filename = FilenamePrefix::kYes;
  return true;
}
bool NoFilename(const OptionCall& call) {
  call.options->prefix_with_filename = FilenamePrefix::kNo;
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
bool JsonOutput(const OptionCall& call) {
  call.options->json = true;
  return true;
}
bool SummarizeData(const OptionCall& call) {
  call.options->summarize_data = true;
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

// Operations without an argument; the kind decides which list counts them.

bool AddOperation(const OptionCall& call) {
  // Major and shorthand operations go through different append functions. A new kind without an
  // argument needs no handler of its own, but IsMajorKind has to class it correctly.
  const OperationKind kind = *call.row.kind;
  if (IsMajorKind(kind)) {
    AppendMajor(call.options, kind);
  } else {
    AppendShorthand(call.options, kind);
  }
  return true;
}

// STREAMINFO repairs.

bool SetMd5sum(const OptionCall& call) {
  uint8_t md5sum[16];
  if (!ParseMd5sum(call.argument, md5sum)) {
    Diagnostic("ERROR (--%s): bad MD5 sum\n", call.row.name);
    return false;
  }
  // Appended only after the whole sum was read, so there is never an operation with a partial one.
  memcpy(AppendShorthand(call.options, *call.row.kind).md5sum, md5sum, sizeof md5sum);
  WarnUndocumented(call.row.name);
  return true;
}

// The block sizes the FLAC format allows; the upper end is the largest value of a 16-bit field.
bool SetBlocksize(const OptionCall& call) {
  return SetValueInRange(call, 16, 65535);
}
// The sample sizes the FLAC format allows, in bits.
bool SetBps(const OptionCall& call) {
  return SetValueInRange(call, 4, 32);
}

bool SetFramesize(const OptionCall& call) {
  // Any kind but kSetMinFramesize gets the width of the maximum field. Both are 24 bits in the
  // format, so 16777215 is the largest value accepted.
  const unsigned bits = *call.row.kind == OperationKind::kSetMinFramesize
                            ? FLAC__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN
                            : FLAC__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN;
  uint32_t value = 0;
  if (!ParseUnsigned(call.argument, &value) || value >= (1u << bits)) {
    Diagnostic("ERROR (--%s): value must be a %u-bit unsigned integer\n", call.row.name, bits);
    return false;
  }
  return AppendSetValue(call, value);
}

bool SetSampleRate(const OptionCall& call) {
  uint32_t value = 0;
  // libFLAC decides which rates are valid, so the limits are not repeated here.
  if (!ParseUnsigned(call.argument, &value) || !FLAC__format_sample_rate_is_valid(value)) {
    Diagnostic("ERROR (--%s): invalid sample rate\n", call.row.name);
    return false;
  }
  return AppendSetValue(call, value);
}

bool SetChannels(const OptionCall& call) {
  uint32_t value = 0;
  // Zero is refused because STREAMINFO stores the number of channels less one, in 3 bits, which
  // gives 1 to 8.
  if (!ParseUnsigned(call.argument, &value) || value == 0 || value > 8) {
    Diagnostic("ERROR (--%s): value must be > 0 and <= %u\n", call.row.name, 8u);
    return false;
  }
  return AppendSetValue(call, value);
}

bool SetTotalSamples(const OptionCall& call) {
  const unsigned bits = FLAC__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN;
  uint64_t value = 0;
  // The field has 36 bits, so 68719476735 is the largest count accepted. That is why the value is
  // parsed as 64 bits and the shift starts from a 64-bit one: shifting a 32-bit one this far would
  // be undefined.
  if (!ParseUnsigned64(call.argument, &value) || value >= (uint64_t{1} << bits)) {
    Diagnostic("ERROR (--%s): value must be a %u-bit unsigned integer\n", call.row.name, bits);
    return false;
  }
  return AppendSetValue(call, value);
}

// Tags.

bool TagName(const OptionCall& call) {
  const char* violation = nullptr;
  // Only checks the name; the operation keeps the argument's text unchanged.
  if (!ParseFieldName(call.argument, &violation)) {
    Diagnostic("ERROR (--%s): malformed vorbis comment field name \"%s\",\n       %s\n",
               call.row.name, call.argument, violation);
    return false;
  }
  AppendShorthand(call.options, *call.row.kind).text = call.argument;
  return true;
}

bool SetTag(const OptionCall& call) {
  return AppendSetTag(call, false);
}
bool SetTagFromFile(const OptionCall& call) {
  return AppendSetTag(call, true);
}

bool RemoveReplayGain(const OptionCall& call) {
  // One option becomes one operation per ReplayGain tag name, all of the row's kind, just as if
  // each name had been given by itself.
  for (const char* tag : kReplayGainTagNames)
    AppendShorthand(call.options, *call.row.kind).text = tag;
  return true;
}

bool KeepOnlyTags(const OptionCall& call) {
  // Checking goes on after a bad name so that each one is reported in the same run. The options
  // are left alone until the whole list has passed.
  bool ok = true;
  for (const std::string& name : SplitNameList(call.argument)) {
    const char* violation = nullptr;
    if (name.empty()) {
      Diagnostic("ERROR (--%s): empty field name in \"%s\"\n", call.row.name, call.argument);
      ok = false;
    } else if (!ParseFieldName(name, &violation)) {
      Diagnostic("ERROR (--%s): malformed vorbis comment field name \"%s\",\n       %s\n",
                 call.row.name, name.c_str(), violation);
      ok = false;
    }
  }
  if (!ok) return false;
  // Every --keep-only-tags of the command line makes one list, which keeps
  // the place of the first: run one after the other, each would remove what
  // the others keep.
  for (Operation& op : call.options->ops.operations) {
    if (op.kind == *call.row.kind) {
      // "title,artist" followed by a second option with "album" becomes "title,artist,album". The
      // comma is needed to keep the last old name and the first new one apart.
      op.text += ",";
      op.text += call.argument;
      return true;
    }
  }
  AppendShorthand(call.options, *call.row.kind).text = call.argument;
  return true;
}

// Operations on files and pictures.

bool FileName(const OptionCall& call) {
  if (call.argument[0] == '\0') {
    Diagnostic("ERROR (--%s): missing filename\n", call.row.name);
    return false;
  }
  AppendShorthand(call.options, *call.row.kind).text = call.argument;
  return true;
}

bool ImportCuesheetFrom(const OptionCall& call) {
  bool ok = true;
  // Has to look before FileName runs, because FileName appends an operation of this very kind and
  // the search would then find it.
  if (FindFirst(call.options->ops, *call.row.kind) != nullptr) {
    Diagnostic("ERROR (--%s): may be specified only once\n", call.row.name);
    ok = false;
  }
  // FileName comes first in the condition so that it runs even for a repeated option, and a
  // missing filename is reported as well.
  return FileName(call) && ok;
}

bool ImportPictureFrom(const OptionCall& call) {
  if (call.argument[0] == '\0') {
    Diagnostic("ERROR (--%s): missing specification\n", call.row.name);
    return false;
  }
  // Only an empty text is refused here; the specification is stored as given, without being taken
  // apart.
  AppendShorthand(call.options, *call.row.kind).text = call.argument;
  return true;
}

bool ExportPictureTo(const OptionCall& call) {
  if (!FileName(call)) return false;
  // The picture to export is named by a --block-number given before this option.
  const auto& arguments = call.options->selection.arguments;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].kind == MajorArgumentKind::kBlockNumber) {
      // FileName has just appended this option's operation, so it is the last one. The link is an
      // index into the selection arguments: with a block type at 0 and a block number at 1, it is
      // 1. The first block number found is taken, and without one the link is left as it was.
      call.options->ops.operations.back().block_number_link = i;
      break;
    }
  }
  return true;
}

bool AddSeekpoint(const OptionCall& call) {
  const char* violation = nullptr;
  if (!CheckSeekpointItem(call.argument, &violation)) {
    Diagnostic("ERROR (--%s): malformed seekpoint specification \"%s\",\n       %s\n",
               call.row.name, call.argument, violation);
    return false;
  }
  // Every --add-seekpoint adds to one operation, at the place of the first.
  Operation* op = FindFirst(call.options->ops, *call.row.kind);
  if (op == nullptr) op = &AppendShorthand(call.options, *call.row.kind);
  // Each item ends with ";", so "10x" followed by "X" gives "10x;X;". An item cannot contain a ";"
  // itself, since CheckSeekpointItem refuses the character.
  AppendToString(&op->seekpoint_spec, call.argument);
  AppendToString(&op->seekpoint_spec, ";");
  return true;
}

bool AddPadding(const OptionCall& call) {
  const unsigned bits = FLAC__STREAM_METADATA_LENGTH_LEN;
  uint32_t length = 0;
  // A block's length field has 24 bits, so 16777215 is the largest padding. ParseStrtoulLength
  // reads "-1" as 4294967295, which this limit turns down, and "abc" as 0, which passes.
  if (!ParseStrtoulLength(call.argument, &length) || length >= (1u << bits)) {
    Diagnostic("ERROR (--%s): illegal length \"%s\", length must be >= 0 and < 2^%u\n",
               call.row.name, call.argument, bits);
    return false;
  }
  AppendShorthand(call.options, *call.row.kind).value = length;
  return true;
}

// Block selection.

bool BlockNumber(const OptionCall& call) {
  // Appended before the parse, like the block types, so the entry exists even when the list is
  // malformed; the false result is what tells the caller. Its place in the list matters to
  // ExportPictureTo, which links to it by index.
  MajorArgument& argument = AppendMajorArgument(call.options, MajorArgumentKind::kBlockNumber);
  if (!ParseBlockNumberList(call.argument, &argument.block_numbers)) {
    Diagnostic("ERROR: malformed block number specification \"%s\"\n", call.argument);
    return false;
  }
  return true;
}

bool BlockType(const OptionCall& call) {
  return AppendBlockTypes(call, MajorArgumentKind::kBlockType);
}
bool ExceptBlockType(const OptionCall& call) {
  return AppendBlockTypes(call, MajorArgumentKind::kExceptBlockType);
}

bool DataFormat(const OptionCall& call) {
  // Recorded as an entry in the list of major arguments, whereas ApplicationDataFormat sets a
  // single field that a later call overwrites.
  MajorArgument& argument = AppendMajorArgument(call.options, MajorArgumentKind::kDataFormat);
  if (strcmp(call.argument, "binary") == 0) {
    argument.is_binary = true;
  } else if (strcmp(call.argument, "text") == 0) {
    argument.is_binary = false;
  } else {
    Diagnostic("ERROR (--%s): illegal data format \"%s\"\n", call.row.name, call.argument);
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
    Diagnostic("ERROR (--%s): illegal application data format \"%s\"\n", call.row.name,
               call.argument);
    return false;
  }
  return true;
}

bool FromFile(const OptionCall& call) {
  AppendMajorArgument(call.options, MajorArgumentKind::kFromFile).from_file = call.argument;
  return true;
}

// ReplayGain over folders of albums.
bool SkipTagged(const OptionCall& call) {
  call.options->skip_tagged = true;
  return true;
}

// Works together with ClipLimit, which assigns without looking at the old value: a limit set
// earlier is kept here, and one that comes later replaces the default.
bool AvoidClipping(const OptionCall& call) {
  // A limit given with --clip-limit stands, wherever this switch is.
  if (!call.options->clip_limit) call.options->clip_limit = kDefaultClipLimit;
  return true;
}

bool ClipLimit(const OptionCall& call) {
  // Read in the "C" locale, as the dB figures the manual shows are written.
  const locale_t c_locale = CLocale();
  // Stays null when there is no "C" locale to read with, and the test below then refuses the
  // argument.
  char* end = nullptr;
  // The range is tested below with negated comparisons because NaN fails every comparison: both
  // the NAN used here without a locale and a "nan" that strtod_l reads are refused that way.
  // strtod_l skips leading white space, so the first character needs a test of its own, while *end
  // shows anything left over after the number.
  const double limit =
      c_locale != static_cast<locale_t>(nullptr) ? strtod_l(call.argument, &end, c_locale) : NAN;
  // White space is refused on either side, as a unit after the number is.
  if (end == call.argument || end == nullptr || *end != '\0' ||
      isspace(static_cast<unsigned char>(call.argument[0])) || !(limit >= -60.0) ||
      !(limit <= 0.0)) {
    Diagnostic("ERROR (--%s): illegal limit \"%s\", must be a number of dB from -60 to 0\n",
               call.row.name, call.argument);
    return false;
  }
  call.options->clip_limit = limit + 0.0;  // -0 is 0, and prints so
  return true;
}

bool Jobs(const OptionCall& call) {
  uint32_t jobs = 0;
  // Both 1 and kMaxJobs are allowed. A repeated option replaces the earlier count.
  if (!ParseUnsigned(call.argument, &jobs) || jobs < 1 || jobs > kMaxJobs) {
    Diagnostic("ERROR (--%s): illegal number of threads \"%s\", must be from 1 to %u\n",
               call.row.name, call.argument, kMaxJobs);
    return false;
  }
  call.options->jobs = static_cast<unsigned>(jobs);
  return true;
}
