#include "check/file_check.h"

#include <FLAC/metadata.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "chain/chain_io.h"
#include "chain/edit_session.h"
#include "chain/ogg_flac_write.h"
#include "check/audio_check.h"
#include "check/metadata_check.h"
#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "common/flac_ptr.h"
#include "common/progress_line.h"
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

// Prints the reports in the files' order. A worker waits before it starts a
// file that is too far ahead of the next report to print, so that at most
// window reports are held however many files there are.
class OrderedReports {
 public:
  OrderedReports(size_t files, size_t window, bool json)
      : window_(window), json_(json), progress_(files, "checked") {}

  void WaitForTurn(size_t file) {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [&] { return file < next_ + window_; });
  }

  void Done(size_t file, CheckReport report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ready_.emplace(file, std::move(report));
    bool printed = false;
    for (auto it = ready_.find(next_); it != ready_.end(); it = ready_.find(next_)) {
      if (!printed) progress_.Clear();
      printed = true;
      const CheckReport& r = it->second;
      if (json_) {
        PrintFileReportAsJson(r, stdout);
      } else {
        PrintFileReport(r, stdout);
      }
      if (r.damaged()) {
        ++damaged_;
      } else if (r.warnings > 0) {
        ++with_warnings_;
      } else {
        ++ok_;
      }
      ready_.erase(it);
      ++next_;
    }
    if (printed) {
      // The report reaches a terminal before the progress line is drawn again.
      fflush(stdout);
      progress_.Update(next_);
      turn_.notify_all();
    }
  }

  void Finish() { progress_.Clear(); }
  size_t ok() const { return ok_; }
  size_t with_warnings() const { return with_warnings_; }
  size_t damaged() const { return damaged_; }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  const size_t window_;
  const bool json_;
  size_t next_ = 0;  // the file whose report is printed next
  std::map<size_t, CheckReport> ready_;
  ProgressLine progress_;
  size_t ok_ = 0;
  size_t with_warnings_ = 0;
  size_t damaged_ = 0;
};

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
  const unsigned workers = static_cast<unsigned>(
      std::max<size_t>(1, std::min<size_t>(ReplayGainThreadLimit(jobs), names.size())));
  OrderedReports reports(names.size(), 4 * size_t{workers}, json);
  const FileJob job = [&](size_t file, unsigned, int*) -> const char* {
    reports.WaitForTurn(file);
    reports.Done(file, CheckFile(names[file]));
    return nullptr;  // a file's problems are in its report: the run goes on
  };
  RunFileJobs(names, workers, job);
  reports.Finish();
  Diagnostic("%zu file%s checked: %zu ok, %zu with warnings, %zu damaged\n", names.size(),
             names.size() == 1 ? "" : "s", reports.ok(), reports.with_warnings(),
             reports.damaged());
  if (StandardOutputFailed()) {
    DiagnosticText("ERROR: could not write to standard output\n");
    return 1;
  }
  return reports.damaged() > 0 ? 1 : 0;
}
