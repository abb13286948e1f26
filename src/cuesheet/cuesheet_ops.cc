#include "cuesheet/cuesheet_ops.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/export_file.h"
#include "common/fatal_error.h"
#include "common/file_ptr.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "common/seekpoint_spec.h"
#include "cuesheet/cuesheet_compare.h"
#include "cuesheet/cuesheet_parser.h"
#include "cuesheet/cuesheet_writer.h"
#include "editing/chain_error_report.h"

namespace {

// What the operations need from the chain.
struct StreamFacts {
  uint32_t sample_rate = 0;
  uint64_t total_samples = 0;
  bool is_cdda = false;                      // can be an audio CD image
  FLAC__StreamMetadata* cuesheet = nullptr;  // the last CUESHEET block, owned by the chain
};

// Collects the facts, or reports why the stream has none and returns false.
bool ReadStreamFacts(const char* filename, FLAC__Metadata_Iterator* it, StreamFacts* facts) {
  bool seen_streaminfo = false;
  do {
    FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
      if (info.total_samples == 0) {
        Diagnostic(
            "%s: ERROR: FLAC file must have total_samples set in STREAMINFO in order to "
            "import/export cuesheet\n",
            filename);
        return false;
      }
      seen_streaminfo = true;
      facts->sample_rate = info.sample_rate;
      facts->total_samples = info.total_samples;
      facts->is_cdda = (info.channels == 1 || info.channels == 2) && info.bits_per_sample == 16 &&
                       info.sample_rate == 44100;
    } else if (block->type == FLAC__METADATA_TYPE_CUESHEET) {
      facts->cuesheet = block;
    }
  } while (FLAC__metadata_iterator_next(it));
  if (!seen_streaminfo) {
    Diagnostic("%s: ERROR: FLAC stream has no STREAMINFO block\n", filename);
    return false;
  }
  return true;
}

// One "sample;" item per index point, at its absolute position.
void AppendCuedSeekpoints(const FLAC__StreamMetadata_CueSheet& sheet, SeekpointSpec* spec) {
  for (uint32_t i = 0; i < sheet.num_tracks; ++i) {
    const FLAC__StreamMetadata_CueSheet_Track& track = sheet.tracks[i];
    for (uint32_t j = 0; j < track.num_indices; ++j) {
      char item[32];
      snprintf(item, sizeof item, "%" PRIu64 ";", track.offset + track.indices[j].offset);
      AppendToString(spec, item);
    }
  }
}

// What an import makes of a cue sheet.
enum class SheetRead {
  kLegal,
  kNotCd,  // legal, but not as an audio CD's on a stream that can be one: is_cd was cleared
  kUnparsed,
  kIllegal,
};

// Parses the sheet in into block as an import into a file of the stream
// does, and checks it. *why says why for every outcome but kLegal; *line,
// which must be 0 on entry, is where the parse failed for kUnparsed.
// Prints nothing and never closes in.
SheetRead ReadSheet(FILE* in, const StreamFacts& facts, FLAC__StreamMetadata* block, uint32_t* line,
                    const char** why) {
  if (!ParseCuesheet(in, why, line, block, facts.sample_rate, facts.is_cdda, facts.total_samples)) {
    return SheetRead::kUnparsed;
  }
  FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  if (!FLAC__format_cuesheet_is_legal(&sheet, false, why)) return SheetRead::kIllegal;
  if (facts.is_cdda && !FLAC__format_cuesheet_is_legal(&sheet, true, why)) {
    sheet.is_cd = false;
    return SheetRead::kNotCd;
  }
  return SheetRead::kLegal;
}

bool ImportCuesheet(const ShorthandContext& ctx, const Operation& op, FLAC__Metadata_Iterator* it,
                    const StreamFacts& facts) {
  const char* filename = ctx.filename;
  if (facts.cuesheet != nullptr) {
    Diagnostic("%s: ERROR: FLAC file already has CUESHEET block\n", filename);
    return false;
  }
  const std::string& sheet_name = op.text;
  if (sheet_name.empty()) {
    Diagnostic("%s: ERROR: empty import file name\n", filename);
    return false;
  }
  FilePtr in(sheet_name == "-" ? stdin : fopen(sheet_name.c_str(), "r"));
  if (!in) {
    Diagnostic("%s: ERROR: can't open import file %s: %s\n", filename, sheet_name.c_str(),
               strerror(errno));
    return false;
  }

  uint32_t line = 0;
  const char* why = "memory allocation error";
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  const SheetRead read =
      block ? ReadSheet(in.get(), facts, block.get(), &line, &why) : SheetRead::kUnparsed;
  // A folder opens but cannot be read; what was read of a sheet that cannot
  // be read to its end says nothing about the sheet.
  if (read == SheetRead::kUnparsed && block && ferror(in.get())) {
    Diagnostic("%s: ERROR: can't read import file %s: %s\n", filename, sheet_name.c_str(),
               strerror(errno));
    return false;
  }
  in.reset();
  switch (read) {
    case SheetRead::kUnparsed:
      Diagnostic("%s: ERROR: while parsing cuesheet \"%s\" on line %u: %s\n", filename,
                 sheet_name.c_str(), line, why);
      return false;
    case SheetRead::kIllegal:
      Diagnostic("%s: ERROR parsing cuesheet \"%s\": %s\n", filename, sheet_name.c_str(), why);
      return false;
    case SheetRead::kNotCd:
      Diagnostic("%s: WARNING cuesheet \"%s\" is not audio CD compliant: %s\n", filename,
                 sheet_name.c_str(), why);
      break;
    case SheetRead::kLegal:
      break;
  }
  const FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;

  if (ctx.cued_seekpoints != nullptr) AppendCuedSeekpoints(sheet, ctx.cued_seekpoints);
  *ctx.needs_write = true;

  while (FLAC__metadata_iterator_next(it)) {
  }
  if (!FLAC__metadata_iterator_insert_block_after(it, block.get())) {
    ChainErrorReport(ctx.chain, "%s: ERROR: adding new CUESHEET block to metadata", filename);
    return false;
  }
  static_cast<void>(block.release());  // the chain owns it now
  return true;
}

// The FILE line's reference to the FLAC file: its name as given, in double
// quotes, then FLAC; only the file's own name, without its folders, when the
// whole would make a longer line than an import reads (*shortened is then
// set). A line break in the name would end the FILE line and start commands
// of its own when the sheet is read back.
std::string FileReference(const char* filename, bool* shortened) {
  std::string name = filename;
  constexpr size_t kLineAround = sizeof "FILE \"\" FLAC" - 1;
  *shortened = name.size() + kLineAround > kMaxCueLineLength;
  // A file's own name is at most 255 bytes long.
  if (*shortened) name = name.substr(name.find_last_of('/') + 1);
  std::replace(name.begin(), name.end(), '\n', '?');
  return "\"" + name + "\" FLAC";
}

std::string EmitToText(const FLAC__StreamMetadata* cuesheet, const std::string& reference) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) FatalError("out of memory writing cue sheet");
  EmitCuesheet(memory, cuesheet, reference.c_str());
  if (fclose(memory) != 0) FatalError("out of memory writing cue sheet");
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// Reads an exported sheet back as its import into a file of the same stream
// would, warning and fault aside. Returns the block, or null with *line and
// *why set to where and why that import fails.
BlockPtr ImportBack(const std::string& text, const StreamFacts& facts, uint32_t* line,
                    const char** why) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  if (!block) FatalError("out of memory allocating CUESHEET block");
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) FatalError("out of memory reading cue sheet");
  *line = 0;
  const SheetRead read = ReadSheet(in, facts, block.get(), line, why);
  fclose(in);
  if (read == SheetRead::kUnparsed || read == SheetRead::kIllegal) return nullptr;
  return block;
}

// A CUESHEET block that another program wrote may hold what no cue sheet
// can say (a quote in the catalog, a CD flag the stream's format overrules);
// the export says what an import of it would make differently. Returns
// false when it would not give the same block back.
bool ReportWhatImportsDifferently(const char* filename, const std::string& text,
                                  const StreamFacts& facts) {
  uint32_t line = 0;
  const char* why = "";
  const BlockPtr again = ImportBack(text, facts, &line, &why);
  if (!again) {
    Diagnostic("%s: ERROR: the exported cue sheet does not import back (line %u): %s\n", filename,
               line, why);
    return false;
  }
  const std::vector<std::string> differences =
      CuesheetDifferences(facts.cuesheet->data.cue_sheet, again->data.cue_sheet);
  constexpr size_t kShown = 5;
  for (size_t i = 0; i < differences.size() && i < kShown; ++i) {
    Diagnostic("%s: ERROR: the exported cue sheet imports back to another CUESHEET block: %s\n",
               filename, differences[i].c_str());
  }
  if (differences.size() > kShown) {
    Diagnostic("%s: ERROR: and %zu more differences\n", filename, differences.size() - kShown);
  }
  return differences.empty();
}

bool ExportCuesheet(const ShorthandContext& ctx, const Operation& op, const StreamFacts& facts) {
  const char* filename = ctx.filename;
  if (facts.cuesheet == nullptr) {
    Diagnostic("%s: ERROR: FLAC file has no CUESHEET block\n", filename);
    return false;
  }
  // A block read from a file may lack even the lead-out track.
  if (facts.cuesheet->data.cue_sheet.num_tracks == 0) {
    Diagnostic("%s: ERROR: CUESHEET block has no tracks\n", filename);
    return false;
  }
  // To standard output, the sheet is a result: its text, or with --json a
  // field of the file's report. Its write is checked once the whole run has
  // written it.
  const bool to_standard_output = op.text == "-";
  FilePtr out;
  if (!to_standard_output) {
    out = OpenExportFile(filename, op.text, ctx.file_names);
    if (!out) return false;
  }
  bool shortened = false;
  const std::string text = EmitToText(facts.cuesheet, FileReference(filename, &shortened));
  if (to_standard_output) {
    ctx.results.Say(
        [&](const ResultText& result) { fwrite(text.data(), 1, text.size(), result.out); },
        [&](Json& object) { object["cuesheet"] = JsonText(text); });
  } else {
    fwrite(text.data(), 1, text.size(), out.get());
  }
  if (shortened) {
    Diagnostic(
        "%s: WARNING: the FILE line names the file without its folders: the whole name is "
        "longer than a cue sheet line may be\n",
        filename);
  }
  const bool same = ReportWhatImportsDifferently(filename, text, facts);
  if (to_standard_output) return same;

  // A full disk must not pass for a written sheet.
  if (!CloseExportFile(std::move(out))) {
    Diagnostic("%s: ERROR: can't write export file %s: %s\n", filename, op.text.c_str(),
               strerror(errno));
    return false;
  }
  return same;
}

// What each cue sheet kind does; kNone for the kinds of other routines.
enum class CuesheetStep : uint8_t { kNone, kImport, kExport };

constexpr CuesheetStep StepOf(OperationKind kind) {
  switch (kind) {
    case OperationKind::kImportCuesheetFrom:
      return CuesheetStep::kImport;
    case OperationKind::kExportCuesheetTo:
      return CuesheetStep::kExport;
    default:
      return CuesheetStep::kNone;
  }
}
static_assert(HasCaseForEveryKindOf("CuesheetOperation",
                                    [](OperationKind kind) {
                                      return StepOf(kind) != CuesheetStep::kNone;
                                    }),
              "a kind whose row names CuesheetOperation needs its case in StepOf");

}  // namespace

bool CuesheetOperation(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  StreamFacts facts;
  if (!ReadStreamFacts(ctx.filename, it.get(), &facts)) return false;
  switch (StepOf(op.kind)) {
    case CuesheetStep::kImport:
      return ImportCuesheet(ctx, op, it.get(), facts);
    case CuesheetStep::kExport:
      return ExportCuesheet(ctx, op, facts);
    case CuesheetStep::kNone:
      break;
  }
  return NoRoutine(ctx.filename, op.kind);
}
