#include "check/file_check.h"

#include <FLAC/metadata.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "chain/chain_io.h"
#include "chain/edit_session.h"
#include "chain/ogg_flac_write.h"
#include "check/audio_check.h"
#include "check/metadata_check.h"
#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "common/file_loop.h"
#include "common/flac_ptr.h"
#include "common/standard_output.h"
#include "replaygain/album_analysis.h"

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

void CheckOggPages(const std::string& name, CheckReport* report) {
  FLAC__Metadata_ChainStatus status = FLAC__METADATA_CHAIN_STATUS_OK;
  const char* explanation = nullptr;
  if (CheckOggFlacFile(name.c_str(), &status, &explanation)) return;
  report->Add(Severity::kError, {},
              explanation != nullptr ? FirstClause(explanation)
                                     : std::string("the Ogg pages cannot be read: ") +
                                           FLAC__Metadata_ChainStatusString[status]);
}

}  // namespace

CheckReport CheckFile(const std::string& name) {
  CheckReport report;
  report.name = name;
  EditSession session(name.c_str(), EditAccess::kRead);
  session.Open();
  const int fd = session.file().fd;
  if (fd < 0) {
    report.Add(Severity::kError, {}, std::string("cannot be opened: ") + strerror(errno));
    return report;
  }
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) FatalError("out of memory allocating chain");
  if (session.Read(chain.get()) == ChainRead::kFailed) {
    report.Add(Severity::kError, {},
               std::string("the metadata cannot be read: ") +
                   FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain.get())]);
    return report;
  }
  const bool ogg = session.ogg();
  // The read noted the tag's length when one stands in front of the stream
  // (never for Ogg); the FLAC format allows none there.
  if (session.id3v2_length() > 0) {
    report.Add(Severity::kWarning, BytePlace(0),
               FindingText("an ID3v2 tag of %" PRIu32 " bytes before the FLAC stream",
                           session.id3v2_length()));
  }
  StreamFacts facts;
  // Ogg FLAC's stored counts are compared by its writer, not here.
  const std::vector<uint32_t> stored =
      ogg ? std::vector<uint32_t>() : StoredCommentCounts(RealFileSystem(), fd);
  CheckMetadata(chain.get(), stored, &report, &facts);
  chain.reset();  // a picture may be large; the decode needs none of it
  AudioExtent extent;
  CheckAudio(fd, ogg, facts, &report, &extent);
  if (ogg) {
    CheckOggPages(name, &report);
  } else {
    struct stat st;
    if (fstat(fd, &st) == 0) {
      CheckTrailingBytes(fd, extent, static_cast<uint64_t>(st.st_size), &report);
    }
  }
  return report;
}

int RunCheck(const std::vector<std::string>& names, unsigned jobs, bool json) {
  size_t ok = 0;
  size_t with_warnings = 0;
  size_t damaged = 0;
  // A file's problems are in its report: the run goes on.
  EachFile(names.size(), ReplayGainThreadLimit(jobs), "checked", [&](size_t file) -> FileStep {
    auto report = std::make_shared<const CheckReport>(CheckFile(names[file]));
    return [&, report] {
      if (json) {
        PrintFileReportAsJson(*report, stdout);
      } else {
        PrintFileReport(*report, stdout);
      }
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
