#ifndef TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
#define TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_

#include <FLAC/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/file_times.h"

struct ReplayGainReport;  // common/json_report.h

// What a run asks of each album besides its files.
struct GainRunOptions {
  unsigned threads = 0;  // the most threads; 0: ReplayGainThreadLimit()
  // When set, every gain is lowered as LimitGain() says, and each lowered
  // one reported.
  std::optional<double> clip_limit;
  std::string album_name;  // the album's folder, for messages; empty for files named one by one
  // With --json: each file's values go into its report and the album's into
  // the album report, and the scan prints nothing. Must outlive the run.
  const ReplayGainReport* report = nullptr;
};

// One album's ReplayGain operation in three steps, so that a caller can
// analyse several albums at once and still check and finish them one after
// another, in their order: Check() the files (reporting the first that
// fails), Analyze() them, which may run on another thread and keeps its
// report of a file that failed for later, then Finish(): print that report
// and fail, or print the values (scan_only) or store them. Each returns
// false when the album failed; after a failed Check() the others are not
// called, after Analyze() Finish() always is.
class AlbumRun {
 public:
  virtual ~AlbumRun() = default;
  virtual bool Check() = 0;
  // Runs AnalyzeFiles() with the report of a file that fails kept for
  // Finish().
  bool Analyze(unsigned threads);
  virtual bool Finish() = 0;

  // The three steps one after another, Analyze() on this thread with up to
  // threads threads (0: ReplayGainThreadLimit()).
  bool Run(unsigned threads);

 protected:
  AlbumRun(const std::vector<std::string>& file_names, const std::vector<FileTimes>* kept_times,
           bool scan_only, const GainRunOptions& run)
      : file_names_(file_names), kept_times_(kept_times), scan_only_(scan_only), run_(run) {}

  // The report of a file that fails goes to *failure_report (RunFileJobs).
  virtual bool AnalyzeFiles(unsigned threads, std::string* failure_report) = 0;

  // What Finish() does first: the album's report takes the diagnostics, and
  // a failed Analyze() has its report printed. False when it failed.
  bool CheckAnalysis() const;

  // What Finish() does last, file by file in order: note(i) says what there
  // is to say of file i, then a scan prints its line with print(i), and
  // otherwise update(i, block) sets its tags and it is written back. With a
  // report each file is focused first and a scan prints no line. False at
  // the first write that failed.
  bool StoreEach(const std::function<void(size_t)>& note, const std::function<void(size_t)>& print,
                 const std::function<bool(size_t, FLAC__StreamMetadata*)>& update) const;

  const std::vector<std::string>& file_names_;
  const std::vector<FileTimes>* kept_times_;
  const bool scan_only_;
  const GainRunOptions run_;

 private:
  bool analysed_ = false;
  std::string analysis_report_;  // what Finish() prints of a failed Analyze()
};

// The album run of ApplyReplayGain(); the vectors must outlive it.
std::unique_ptr<AlbumRun> ReplayGainAlbum(const std::vector<std::string>& file_names,
                                          const std::vector<FileTimes>* kept_times, bool scan_only,
                                          const GainRunOptions& run);

// Analyses all files as one album and stores (or, scan_only, prints) the
// ReplayGain values. Opens and rewrites each file itself, giving file i the
// times (*kept_times)[i] when kept_times is set (taken before the run read
// the files). Returns false when any file failed, after reporting why on
// stderr. GainRunOptions says how many threads, the clip limit and the
// report (--json).
bool ApplyReplayGain(const std::vector<std::string>& file_names,
                     const std::vector<FileTimes>* kept_times, bool scan_only,
                     const GainRunOptions& run = {});

// Lowers *gain (dB) when the peak (linear, 1.0 full scale) after it would
// exceed limit (dB): to the largest multiple of 0.01 dB, the step the tags
// are written in, at or under limit less the peak in dB, so that the stored
// gain keeps the limit too. True when it lowered the gain.
bool LimitGain(double peak, double limit, double* gain);

// Reports a gain that LimitGain() lowered, on stderr: "<who>: WARNING: <what>
// gain lowered from <from> dB to <to> dB to keep its peak at or under
// <limit> <unit>", without "<who>: " when who is empty.
void ReportLoweredGain(const std::string& who, const char* what, double from, double to,
                       double limit, const char* unit);

// True when every file carries the ReplayGain tags of the version asked for
// (r128: 2.0), complete: the gain and peak of the track and of the album,
// and a reference loudness in LUFS for 2.0, none or one in another unit for
// 1.0. Reads the metadata alone; a file that cannot be read has none.
bool HasReplayGainTags(const std::vector<std::string>& file_names, bool r128);

// Appends "name=value" to a VORBIS_COMMENT block, the value printed with
// format (which takes the name, then the value as a double) in the "C"
// locale, whatever the current one, which it leaves alone (the "C" locale is
// this thread's for the call only); cut off at 255 bytes. Returns false when
// the "C" locale cannot be had or the entry cannot be appended.
bool AppendNumericTag(FLAC__StreamMetadata* block, const char* format, const char* name,
                      double value);

// Reads the STREAMINFO block of a native or Ogg FLAC file (by its name) into
// *streaminfo and checks that an Ogg FLAC file can be rewritten (a chained
// file would be analysed from its first stream alone). Returns false after
// printing why not.
bool ReadReplayGainStreamInfo(const char* name, FLAC__StreamMetadata* streaminfo);

// Reads the file's chain, lets update change its VORBIS_COMMENT block (a new
// one after the last block when it has none; update returns false only when
// memory ran out) and rewrites the file, with padding used where it fits and
// the chain's padding sorted, with the times *kept_times when set; a
// read-only file is made owner-writable for the rewrite and gets its mode
// back afterwards. A file read damaged is not written. Returns false after
// reporting "<name>: ERROR: writing tags (<reason>)", the reason being
// "memory allocation error" or a chain status text.
bool RewriteReplayGainTags(const char* name,
                           const std::function<bool(FLAC__StreamMetadata*)>& update,
                           const FileTimes* kept_times);

#endif  // TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
