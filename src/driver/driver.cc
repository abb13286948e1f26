#include "driver/driver.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "blocks/seekpoints.h"
#include "check/file_check.h"
#include "cli/help_text.h"
#include "cli/option_table.h"
#include "cli/parse_command_line.h"
#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "common/file_loop.h"
#include "common/file_results.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "common/progress_line.h"
#include "common/standard_output.h"
#include "driver/major_run.h"
#include "driver/replaygain_run.h"
#include "driver/run_list.h"
#include "driver/shorthand_executor.h"
#include "editing/edit_session.h"
#include "files/file_times.h"
#include "files/open_file.h"
#include "formats/id3v2.h"
#include "replaygain/album_file.h"

namespace {

// Whether every operation of the kind writes to standard output ("-").
bool WritesOnlyToStandardOutput(const OperationList& ops, OperationKind kind) {
  for (const Operation& op : ops.operations) {
    if (op.kind == kind && op.text != "-") return false;
  }
  return true;
}

bool IsReplayGainKind(OperationKind kind) {
  return kind == OperationKind::kAddReplayGain || kind == OperationKind::kScanReplayGain;
}

// Whether the run adds or scans ReplayGain values.
bool HasReplayGainOperation(const OperationList& ops) {
  return FindFirst(ops, OperationKind::kAddReplayGain) != nullptr ||
         FindFirst(ops, OperationKind::kScanReplayGain) != nullptr;
}

// Returns true when the combination of options is acceptable; prints a message
// for every rule that is broken.
bool CheckCombinations(const CommandOptions& options) {
  bool ok = true;
  if (options.ops.num_major > 1) {
    DiagnosticText("ERROR: you may only specify one major operation at a time\n");
    ok = false;
  } else if (options.ops.num_major == 1 && options.ops.num_shorthand > 0) {
    DiagnosticText("ERROR: you may not mix shorthand and major operations\n");
    ok = false;
  }
  if (options.file_names.size() > 1) {
    // The unconditional rules first, then the one for standard input: that is
    // the order of their messages. An export counts among the first unless
    // every one of it writes to standard output.
    for (const OptionRow& row : kOptionTable) {
      const bool one_file = row.one_file == OneFileRule::kOneFile ||
                            (row.one_file == OneFileRule::kOneFileUnlessStandardOutput &&
                             !WritesOnlyToStandardOutput(options.ops, *row.kind));
      if (one_file && FindFirst(options.ops, *row.kind) != nullptr) {
        Diagnostic("ERROR: you may only specify one FLAC file when using '--%s'\n", row.name);
        ok = false;
      }
    }
    for (const OptionRow& row : kOptionTable) {
      if (row.one_file != OneFileRule::kOneFileWhenStandardInput) continue;
      const Operation* op = FindFirst(options.ops, *row.kind);
      if (op != nullptr && op->text == "-") {
        Diagnostic("ERROR: you may only specify one FLAC file when using '--%s=-'\n", row.name);
        ok = false;
      }
    }
  }
  const bool replay_gain = HasReplayGainOperation(options.ops);
  for (const auto& [given, name] :
       {std::pair(options.ebu_r128, "--ebu-r128"), std::pair(options.skip_tagged, "--skip-tagged"),
        std::pair(options.clip_limit.has_value(), "--avoid-clipping and --clip-limit")}) {
    if (given && !replay_gain) {
      Diagnostic("ERROR: %s may only be used with --add-replay-gain or --scan-replay-gain\n", name);
      ok = false;
    }
  }
  if (options.selection.has_block_type && options.selection.has_except_block_type) {
    DiagnosticText("ERROR: you may not specify both '--block-type' and '--except-block-type'\n");
    ok = false;
  }
  return ok;
}

// The add-seekpoint operation's text that the cue sheet import adds its index
// points to, when LinkCuedSeekpoints has linked them.
SeekpointSpec* CuedSeekpoints(OperationList& ops) {
  const Operation* import = FindFirst(ops, OperationKind::kImportCuesheetFrom);
  if (import == nullptr || !import->seekpoint_link) return nullptr;
  return &ops.operations.at(*import->seekpoint_link).seekpoint_spec;
}

// Whether SeekpointsApplyToEveryFile refuses the run.
bool AddsSeekpointsToOggFlac(const CommandOptions& options) {
  return FindFirst(options.ops, OperationKind::kAddSeekpoint) != nullptr &&
         std::any_of(options.file_names.begin(), options.file_names.end(),
                     [](const std::string& name) { return IsOggFlacName(name); });
}

bool ChangesFiles(const CommandOptions& options) {
  for (const Operation& op : options.ops.operations) {
    if (ChangesFile(op.kind)) return true;
  }
  return false;
}

// Whether the run's i'th file is one the run list refused (a FIFO, a device,
// a socket), after saying so; it is never opened, since an open could wait
// for ever.
bool RefusedUnread(const CommandOptions& options, size_t i) {
  const char* refused = options.file_origins[i].refused;
  if (refused == nullptr) return false;
  fflush(stdout);
  Diagnostic("%s: ERROR: %s\n", options.file_names[i].c_str(), refused);
  return true;
}

// Writes a --json object to standard output. The object must reach its
// reader before the next is begun, so that a loss is told of the file (or
// folder) whose object it was, named by who when it is not empty; once
// output failed, each later file says so as it is refused. Returns false
// when this object was lost.
bool WriteReportTellingLoss(FileReport& report, const std::string& who) {
  const bool lost_before = StandardOutputFailed();
  WriteReportLine(report);
  if (lost_before || !StandardOutputFailed()) return true;
  if (who.empty()) {
    DiagnosticText("ERROR: could not write to standard output\n");
  } else {
    Diagnostic("%s: ERROR: could not write to standard output\n", who.c_str());
  }
  return false;
}

// Runs run(i, report) on each file of the run in its order, one at a time, in
// the run's one loop (EachFile); run returns false when the file failed, and
// the loop goes on with the next. With --json, report is the file's report,
// which collects the file's messages; it is written once the file is done,
// or, with kept_reports, appended to *kept_reports instead for the caller to
// write later. Returns false when any file failed.
bool EachFileOfRun(const CommandOptions& options, std::vector<FileReport>* kept_reports,
                   const std::function<bool(size_t, FileReport*)>& run) {
  return EachFile(options.file_names.size(), 1, "processed", [&](size_t i) -> FileStep {
    // A report only with --json: a run over many files builds none.
    std::optional<FileReport> report;
    if (options.json) report = NewFileReport(options.file_names[i]);
    FileReport* json = report ? &*report : nullptr;
    CaptureDiagnosticsFor(json);
    bool ok = !RefusedUnread(options, i) && run(i, json);
    if (!ok && json != nullptr) json->failed = true;
    CaptureDiagnosticsFor(nullptr);
    if (json != nullptr) {
      if (kept_reports != nullptr) {
        kept_reports->push_back(std::move(*report));
      } else if (!WriteReportTellingLoss(*report, options.file_names[i])) {
        ok = false;
      }
    }
    return [ok] { return ok; };
  });
}

// Reads one file, runs every shorthand operation on it (seek points last) and
// writes it once if anything changed, with the kept times if there are any.
// With hand_on (the run's ReplayGain operations go on with the file), the
// session goes on after its write and is handed to *hand_on when the file
// is done, locked from the open when lock is set. Returns false when the
// file failed.
bool ProcessFile(CommandOptions& options, const std::string& name, const FileTimes* kept_times,
                 FileReport* report, std::unique_ptr<EditSession>* hand_on, bool lock) {
  bool needs_write = false;
  bool use_padding = options.use_padding;
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) FatalError("out of memory allocating chain");
  const bool changes_files = ChangesFiles(options);
  const EditAccess access = changes_files ? EditAccess::kWrite
                            : lock        ? EditAccess::kReadLocked
                                          : EditAccess::kRead;
  auto session = std::make_unique<EditSession>(name.c_str(), access);
  if (hand_on != nullptr) session->GoOnAfterWrites();
  if (!session->Open()) return false;
  const ChainRead read = LoadChain(*session, chain.get());
  if (read == ChainRead::kFailed) return false;
  auto& ops = options.ops.operations;
  ShorthandContext ctx;
  ctx.filename = name.c_str();
  ctx.results =
      FileResults(ctx.filename, options.prefix_with_filename == FilenamePrefix::kYes, report);
  ctx.chain = chain.get();
  ctx.needs_write = &needs_write;
  ctx.utf8_convert = options.utf8_convert;
  ctx.cued_seekpoints = CuedSeekpoints(options.ops);
  ctx.selection = &options.selection;
  ctx.file_names = options.file_names;
  bool remove_id3v2 = false;
  ctx.id3v2_length = session->id3v2_length();
  ctx.remove_id3v2 = &remove_id3v2;
  if (ctx.id3v2_length > 0 && FindFirst(options.ops, OperationKind::kRemoveId3v2Tag) == nullptr) {
    WarnOfId3v2Tag(name.c_str(), ctx.id3v2_length);
  }

  // The order of a file's operations lives here, not in the operations:
  // - Seek points go last: a cue sheet import, wherever it stands on the
  //   command line, adds its index points to the seek point text
  //   (ctx.cued_seekpoints), which must be complete before the table is built.
  // - After an add-padding the write must keep the new block at the length
  //   asked for instead of taking room from it: use_padding goes off.
  for (const Operation& op : ops) {
    if (op.kind == OperationKind::kAddSeekpoint || IsMajorKind(op.kind)) continue;
    const bool ok = RunShorthandOperation(ctx, op);
    if (op.kind == OperationKind::kAddPadding) use_padding = false;
    if (!ok) return false;
  }
  for (const Operation& op : ops) {
    if (op.kind == OperationKind::kAddSeekpoint && !RunShorthandOperation(ctx, op)) return false;
  }
  // Refused whenever the run asks for a change, also one that turned out to
  // change nothing: the entries a damaged block lost to its parsing may be the
  // very ones to remove. ReplayGain writes the file later, so this holds for
  // it too. And a file whose results never reached standard output is left
  // as it is, so that a script that sees the run fail can run it again.
  if (changes_files && !CheckChainWritable(read, name.c_str())) return false;
  if (needs_write) {
    if (remove_id3v2) session->RemoveId3v2Tag();
    if (!SaveEditedChain(*session, chain.get(), use_padding, kept_times)) return false;
  }
  if (hand_on != nullptr) *hand_on = std::move(session);
  return true;
}

int ShorthandRun(CommandOptions& options) {
  // Refused before any file is read, so that a refused run changes no file.
  // With --json every file still gets its object, failed, and each Ogg FLAC
  // file the refusal's message in it.
  if (!options.json && !SeekpointsApplyToEveryFile(options)) return 1;
  if (options.json && AddsSeekpointsToOggFlac(options)) {
    EachFileOfRun(options, nullptr, [&](size_t i, FileReport*) {
      SeekpointsApplyTo(options, options.file_names[i]);
      return false;
    });
    return 1;
  }
  // Taken before any file is read, so that each write, the ReplayGain one
  // included, gives back the times the file had before the run.
  std::vector<FileTimes> kept_times;
  if (options.preserve_modtime) {
    for (const std::string& name : options.file_names) {
      kept_times.push_back(TakeFileTimes(name.c_str()));
    }
  }
  const std::vector<FileTimes>* kept = options.preserve_modtime ? &kept_times : nullptr;
  // With --json, a file's object is written once the file is done: after
  // the ReplayGain operations when there are any, since their values are
  // part of it.
  std::deque<FileReport> albums;    // one per album of each ReplayGain operation
  std::vector<FileReport> reports;  // kept for the ReplayGain operations only
  size_t replay_gain_operations = 0;
  const Operation* last_replay_gain = nullptr;
  for (const Operation& op : options.ops.operations) {
    if (IsReplayGainKind(op.kind)) {
      ++replay_gain_operations;
      last_replay_gain = &op;
    }
  }
  const bool replay_gain = replay_gain_operations > 0;
  // A run of ReplayGain operations alone reads each file once, in its
  // album's first read; any other operation reads and writes each file
  // first.
  const bool only_replay_gain =
      replay_gain && replay_gain_operations == options.ops.operations.size();
  std::vector<char> failed(options.file_names.size(), 0);
  // Each file as ReplayGain goes on with it after the run's other operations,
  // and from one ReplayGain operation to the next; kept open throughout when
  // every file of the run fits under the descriptor limit.
  bool keep_sessions = !only_replay_gain || (replay_gain_operations > 1 &&
                                             options.file_names.size() <= HeldSessionLimit());
  std::vector<std::unique_ptr<AlbumFile>> album_files;
  if (replay_gain && keep_sessions) {
    for (const std::string& name : options.file_names) {
      album_files.push_back(std::make_unique<AlbumFile>(name));
    }
  }
  bool ok = true;
  if (only_replay_gain) {
    // A file refused unread fails its album, as one that failed earlier.
    for (size_t i = 0; i < options.file_names.size(); ++i) {
      if (options.json) reports.push_back(NewFileReport(options.file_names[i]));
      CaptureDiagnosticsFor(options.json ? &reports.back() : nullptr);
      if (RefusedUnread(options, i)) {
        failed[i] = 1;
        ok = false;
        if (options.json) reports.back().failed = true;
      }
      CaptureDiagnosticsFor(nullptr);
    }
  } else {
    for (size_t i = 0; i < options.file_names.size(); ++i) {
      if (options.file_origins[i].refused != nullptr) failed[i] = 1;
    }
    // With ReplayGain, each file's session goes on from this loop to the
    // ReplayGain operations, open and locked, as many as HeldSessionLimit()
    // allows; a file beyond that is closed, and opened again by ReplayGain,
    // which must find it as this loop left it.
    size_t hold = replay_gain ? HeldSessionLimit() : 0;
    ok = EachFileOfRun(options, options.json && replay_gain ? &reports : nullptr,
                       [&](size_t i, FileReport* report) {
                         std::unique_ptr<EditSession> session;
                         const bool done = ProcessFile(options, options.file_names[i],
                                                       kept ? &kept_times[i] : nullptr, report,
                                                       replay_gain ? &session : nullptr, hold > 0);
                         if (!done) failed[i] = 1;
                         if (done && session && hold > 0) {
                           album_files[i]->Adopt(std::move(session));
                           --hold;
                         } else if (done && session) {
                           album_files[i]->ExpectIdentity(session->file().identity);
                           keep_sessions = false;
                         }
                         return done;
                       });
  }
  int status = ok ? 0 : 1;
  // EachFile's progress line is gone before the ReplayGain run draws its own.
  if (!replay_gain || options.file_names.empty()) return status;
  // An album with a file that failed is left out, since its values would be
  // those of the other files, and each of its other files named; the other
  // albums go on.
  ReplayGainRunState state;
  state.failed = &failed;
  if (!album_files.empty()) state.files = &album_files;
  state.keep_sessions = keep_sessions;
  state.writes = ChangesFiles(options);
  state.warn_of_id3v2 = only_replay_gain;  // else the run's first read did
  // A failed standard output stopped every file after it, each saying so.
  const bool output_failure_told = StandardOutputFailed();
  for (const Operation& op : options.ops.operations) {
    if (IsReplayGainKind(op.kind)) {
      const bool scan_only = op.kind == OperationKind::kScanReplayGain;
      // The values a scan printed before must have reached their reader.
      if (!scan_only && StandardOutputFailed()) {
        if (!output_failure_told) DiagnosticText("ERROR: could not write to standard output\n");
        status = 1;
        continue;
      }
      state.last = &op == last_replay_gain;
      const bool done = RunReplayGainOperation(options, scan_only, kept, RowOf(op.kind).option,
                                               state, options.json ? &reports : nullptr, &albums);
      // A later operation that works does not make an earlier failure good.
      if (!done) status = 1;
      // The first read of each file warned of its ID3v2 tag.
      state.warn_of_id3v2 = false;
    }
  }
  album_files.clear();  // every file's session, and its lock, goes
  // Every object that does not reach standard output is named: its file's,
  // or its album's folder (an album of files named one by one has none).
  if (options.json) {
    bool told = false;
    const auto write = [&](FileReport& report, const std::string& who) {
      WriteReportLine(report);
      if (!StandardOutputFailed()) return;
      status = 1;
      if (!who.empty()) {
        Diagnostic("%s: ERROR: could not write to standard output\n", who.c_str());
      } else if (!told) {
        DiagnosticText("ERROR: could not write to standard output\n");
      }
      told = told || who.empty();
    };
    for (size_t i = 0; i < reports.size(); ++i) write(reports[i], options.file_names[i]);
    for (FileReport& report : albums) {
      const auto folder = report.object.find("folder");
      write(report, folder != report.object.end() && folder->is_string()
                        ? folder->get<std::string>()
                        : std::string());
    }
  }
  return status;
}

// Runs the run's operations on its listed files: the check, a major
// operation or the shorthand ones. Returns the exit status.
int RunFiles(CommandOptions& options) {
  // The check runs over all files at once, several at a time.
  if (FindFirst(options.ops, OperationKind::kCheck) != nullptr) {
    return RunCheck(options.file_names, options.jobs, options.json);
  }
  // With --json, standard error's lines are also kept in the report of the
  // file they were written for.
  std::optional<DiagnosticsCapture> capture;
  if (options.json) capture.emplace();
  if (options.ops.num_major > 0) {
    const bool ok = EachFileOfRun(options, nullptr, [&](size_t i, FileReport* report) {
      return RunMajorOperation(options.file_names[i], options, report);
    });
    return ok ? 0 : 1;
  }
  if (options.ops.num_shorthand > 0) return ShorthandRun(options);
  return 0;
}

}  // namespace

bool ParseAndCheck(int argc, char** argv, CommandOptions* options) {
  const ParseResult parsed = ParseCommandLine(argc, argv, options);
  bool has_errors = parsed.has_errors;
  if (parsed.first_file >= argc && !options->show_long_help && !options->show_version) {
    DiagnosticText("ERROR: you must specify at least one FLAC file;\n");
    DiagnosticText("       tagsmith cannot be used as a pipe\n");
    has_errors = true;
  }
  for (int i = parsed.first_file; i < argc; ++i) {
    options->file_names.emplace_back(argv[i]);
    options->file_origins.emplace_back();
  }
  // A folder stands for as many files as it holds: the count is made once
  // the run's files are listed.
  if (!parsed.prefix_chosen) options->prefix_with_filename = FilenamePrefix::kUndecided;
  // The checks of the whole run come after the messages of the options, and
  // the usage after both: with a bad option, there is no run to list files
  // for, so they come here.
  if (has_errors) {
    CheckCombinations(*options);
    ShortUsage();
    return false;
  }
  return true;
}

bool ListsFiles(const CommandOptions& options) {
  return !options.show_version && options.ops.num_major + options.ops.num_shorthand > 0;
}

bool CheckRun(CommandOptions* options) {
  if (options->prefix_with_filename == FilenamePrefix::kUndecided) {
    options->prefix_with_filename =
        options->file_names.size() > 1 ? FilenamePrefix::kYes : FilenamePrefix::kNo;
  }
  if (!CheckCombinations(*options)) {
    ShortUsage();
    return false;
  }
  if (options->cued_seekpoints) LinkCuedSeekpoints(options);
  return true;
}

int ProgramDriver(int argc, char** argv) {
  setlocale(LC_ALL, "");
  CommandOptions options;
  if (!ParseAndCheck(argc, argv, &options)) return 1;
  // The pipeline: the run's list of files, the checks that count them, then
  // every file through the one loop of its kind of operation.
  PassedOver passed;
  passed.keep_files = options.json;
  const bool listed = !ListsFiles(options) || ListRunFiles(&options, &passed);
  if (!CheckRun(&options)) return 1;
  // Not a usage error: the command line was right, the folder was not there
  // to be read. No file has been opened yet.
  if (!listed) return 1;
  if (options.show_long_help) LongUsage();
  if (options.show_version) {
    PrintVersion();
    return 0;
  }
  // With --json, every file named or found has its object: the ones the
  // list left out say why, first, as the list met them.
  bool all_written = true;
  for (LeftOutFile& file : passed.files) {
    FileReport report = NewFileReport(file.name);
    report.messages.push_back(std::move(file.message));
    if (!WriteReportTellingLoss(report, file.name)) all_written = false;
  }
  int status = RunFiles(options);
  if (!all_written) status = 1;
  ReportPassedOver(passed);
  return status;
}
