#include "check/file_check.h"

#include <FLAC/metadata.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/audio_check.h"
#include "check/metadata_check.h"
#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "common/file_jobs.h"
#include "common/file_kind.h"
#include "common/file_loop.h"
#include "common/file_results.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "common/standard_output.h"
#include "editing/chain_io.h"
#include "editing/edit_session.h"
#include "files/file_reader.h"
#include "formats/id3v2.h"
#include "formats/ogg_flac_write.h"
#include "formats/ogg_probe.h"

namespace {

// The first clause of an explanation written for a refused Ogg rewrite
// ("\nAn Ogg page of the file is damaged (...), so its audio cannot be
// copied unchanged.\n"): what is wrong, without what it meant for a write.
std::string FirstClause(const char* explanation) {
  std::string text = explanation;
  text.erase(0, text.find_first_not_of('\n'));
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (const char* end : {", so ", "; ", ". "}) {
    const size_t at = text.find(end);
    if (at != std::string::npos) text.resize(at);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// What the page walk leaves to the Ogg FLAC writer's own check: one logical
// stream, headers and audio on pages of their own. The page damage it also
// finds the walk has named page by page.
void CheckOggLayout(const std::string& name, CheckReport* report) {
  FLAC__Metadata_ChainStatus status = FLAC__METADATA_CHAIN_STATUS_OK;
  const char* explanation = nullptr;
  if (CheckOggFlacFile(name.c_str(), &status, &explanation)) return;
  if (explanation == nullptr) {
    report->Add(
        Severity::kError, {},
        std::string("the Ogg pages cannot be read: ") + FLAC__Metadata_ChainStatusString[status]);
    return;
  }
  const std::string text = FirstClause(explanation);
  if (text.starts_with("An Ogg page of the file is damaged")) return;
  report->Add(Severity::kError, {}, text);
}

// Why a file named on the command line is no file to read.
const char* NotARegularFile(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return nullptr;
  return NotARegularFileText(st.st_mode);
}

// The chain's failure, in words, for a file whose blocks the walk over its
// bytes found nothing wrong with.
std::string ReadFailureText(FLAC__Metadata_ChainStatus status) {
  switch (status) {
    case FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE:
      return "not a FLAC file: it does not begin with the \"fLaC\" marker";
    case FLAC__METADATA_CHAIN_STATUS_READ_ERROR:
    case FLAC__METADATA_CHAIN_STATUS_SEEK_ERROR:
      return std::string("the metadata cannot be read: the file cannot be read (") +
             FLAC__Metadata_ChainStatusString[status] + ")";
    case FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR:
      return "the metadata cannot be read: out of memory";
    default:
      return std::string("the metadata cannot be read: a block cannot be parsed (") +
             FLAC__Metadata_ChainStatusString[status] + ")";
  }
}

// "its stream is Ogg Vorbis", from the explanation of an Ogg read that
// found no FLAC stream; the explanation's first clause for any other.
std::string NotOggFlacText(const std::string& explanation) {
  const std::string marker = "its stream is ";
  const size_t at = explanation.find(marker);
  if (at != std::string::npos && explanation.find("no FLAC stream") != std::string::npos) {
    std::string kind = explanation.substr(at + marker.size());
    while (!kind.empty() && (kind.back() == '\n' || kind.back() == '.')) kind.pop_back();
    return "not a FLAC file: its stream is " + kind;
  }
  std::string text = FirstClause(explanation.c_str());
  if (text.starts_with("The file ")) text.replace(0, 9, "the file ");
  return "not a FLAC file: " + text;
}

}  // namespace

CheckReport CheckFile(const std::string& name) {
  CheckReport report;
  report.name = name;
  if (const char* why = NotARegularFile(name)) {
    report.Add(Severity::kError, {}, why);
    return report;
  }
  EditSession session(name.c_str(), EditAccess::kRead);
  session.Open();
  const int fd = session.file().fd;
  if (fd < 0) {
    report.Add(Severity::kError, {}, std::string("cannot be opened: ") + strerror(errno));
    return report;
  }
  struct stat st;
  const uint64_t size = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) FatalError("out of memory allocating chain");
  bool ogg = session.ogg();
  bool read = session.Read(chain.get()) != ChainRead::kFailed;
  if (!read && ogg) {
    const std::string explanation = ExplainOggReadFailure(name.c_str());
    char start[4] = {};
    const bool is_ogg = pread(fd, start, 4, 0) == 4 && memcmp(start, "OggS", 4) == 0;
    if (explanation.find("holds native FLAC") == std::string::npos) {
      if (!explanation.empty() &&
          explanation.find("starts an Ogg FLAC stream") == std::string::npos) {
        report.Add(Severity::kError, {}, NotOggFlacText(explanation));
      } else if (!is_ogg) {
        report.Add(Severity::kError, {}, "not a FLAC file: neither native FLAC nor Ogg");
      } else if (std::vector<OggPage> pages; !CheckOggPages(fd, size, &report, &pages)) {
        // Damage in the pages of the headers is named page by page.
        report.Add(Severity::kError, {},
                   "the metadata cannot be read: the headers of the Ogg FLAC stream cannot be "
                   "parsed");
      }
      return report;
    }
    // Native FLAC under an Ogg name: checked as what it is.
    ogg = false;
    report.Add(Severity::kWarning, {},
               "the file holds native FLAC, though its name makes every other operation read it "
               "as Ogg FLAC");
    uint32_t ignored = 0;
    chain.reset(FLAC__metadata_chain_new());
    if (!chain) FatalError("out of memory allocating chain");
    read = ReadChainFrom(chain.get(), RealFileSystem(), fd, false, &ignored) != ChainRead::kFailed;
  }
  // Where the native stream begins: after the ID3v2 tags in front of it,
  // which the FLAC format allows none of.
  FileReader reader(RealFileSystem(), fd);
  const uint32_t id3v2 = ogg ? 0 : Id3v2TagLength(reader);
  RawBlocks raw;
  raw.complete = true;
  if (!ogg) {
    char marker[4];
    if (!reader.ReadAt(id3v2, marker, 4) || memcmp(marker, "fLaC", 4) != 0) {
      report.Add(Severity::kError, {},
                 ReadFailureText(FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE));
      return report;
    }
    if (id3v2 > 0) {
      report.Add(Severity::kWarning, BytePlace(0),
                 FindingText("an ID3v2 tag of %" PRIu32 " bytes before the FLAC stream", id3v2));
    }
    const size_t errors = report.errors;
    raw = CheckRawBlocks(fd, id3v2, size, &report);
    if (!read) {
      if (report.errors == errors) {
        report.Add(Severity::kError, {}, ReadFailureText(FLAC__metadata_chain_status(chain.get())));
      }
      return report;
    }
  } else if (!read) {
    report.Add(Severity::kError, {}, ReadFailureText(FLAC__metadata_chain_status(chain.get())));
    return report;
  }
  StreamFacts facts;
  // Ogg FLAC's stored counts are compared by its writer, not here.
  const std::vector<uint32_t> stored =
      ogg ? std::vector<uint32_t>() : StoredCommentCounts(RealFileSystem(), fd);
  CheckMetadata(chain.get(), stored, raw, &report, &facts);
  chain.reset();  // a picture may be large; the decode needs none of it
  std::vector<OggPage> pages;
  const bool pages_damaged = ogg && CheckOggPages(fd, size, &report, &pages);
  if (raw.complete) CheckAudio(fd, ogg, id3v2, facts, pages, pages_damaged, &report);
  if (ogg && !pages_damaged) CheckOggLayout(name, &report);
  return report;
}

int RunCheck(const std::vector<std::string>& names, unsigned jobs, bool json) {
  size_t ok = 0;
  size_t with_warnings = 0;
  size_t damaged = 0;
  // A file's problems are in its report: the run goes on.
  EachFile(names.size(), WorkerThreadLimit(jobs), "checked", [&](size_t file) -> FileStep {
    auto report = std::make_shared<const CheckReport>(CheckFile(names[file]));
    return [&, report] {
      // With --json the file's object, written once the report is said.
      std::optional<FileReport> object;
      if (json) {
        object = NewFileReport(report->name);
        object->failed = report->damaged();
      }
      SayCheckReport(*report, FileResults(report->name.c_str(), true, object ? &*object : nullptr));
      if (object) WriteReportLine(*object);
      if (report->damaged()) {
        ++damaged;
      } else if (report->warnings > 0) {
        ++with_warnings;
      } else {
        ++ok;
      }
      return !report->damaged();
    };
  });
  Diagnostic("%zu file%s checked: %zu ok, %zu with warnings, %zu damaged\n", names.size(),
             names.size() == 1 ? "" : "s", ok, with_warnings, damaged);
  if (StandardOutputFailed()) {
    DiagnosticText("ERROR: could not write to standard output\n");
    return 1;
  }
  return damaged > 0 ? 1 : 0;
}
