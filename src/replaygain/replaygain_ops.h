#ifndef TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
#define TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_

#include <FLAC/format.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_results.h"
#include "files/file_system.h"
#include "files/file_times.h"
#include "replaygain/album_analysis.h"
#include "replaygain/album_file.h"
#include "replaygain/stored_gain_tags.h"
#include "replaygain/track_decoder.h"

struct ReplayGainReport;  // common/json_report.h

// What a run asks of each album besides its files.
struct GainRunOptions {
  unsigned threads = 0;  // the most threads; 0: WorkerThreadLimit()
  // When set, every gain is lowered as LimitGain() says, and each lowered
  // one reported.
  std::optional<double> clip_limit;
  std::string album_name;  // the album's folder, for messages; empty for files named one by one
  // With --json: each file's values go into its report and the album's into
  // the album report (the results of each, ResultsOf), and the scan prints
  // nothing. Must outlive the run.
  const ReplayGainReport* report = nullptr;
  // Where every file-system call of the files' sessions goes; null: the
  // system's own (RealFileSystem()).
  FileSystem* fs = nullptr;
  // The first read of a file warns of its ID3v2 tag (no earlier read of the
  // run did).
  bool warn_of_id3v2 = true;
  // The album's files as the run holds them from one operation to the next,
  // one per file name, in order (they must outlive the album run); empty:
  // the album run makes its own, by the names.
  std::vector<AlbumFile*> files;
};

// One album's ReplayGain operation in steps, so that a caller can analyse
// several albums at once and still read, check and finish them one after
// another, in their order: Read() every file once (its session stays open
// through the other steps for the files it holds), Check() the files
// (reporting the first that fails), Analyze() them, which may run on another
// thread and keeps its report of a file that failed for later, then
// Finish(): print that report and fail, or print the values (scan_only) or
// store them, file by file; a file whose write fails does not stop the
// others. Close() then ends every file's session. Each step returns false
// when the album failed; after a failed Read() or Check() the steps up to
// Close() are not called, after Analyze() Finish() always is. With a report,
// each file that failed, and the album, are marked failed.
class AlbumRun {
 public:
  virtual ~AlbumRun();
  // The first read of each file, in order (AlbumFile::Read, which writes
  // when the run may change files): the file is held while *hold is not 0,
  // which each held file lowers by one; a file adopted from the run's other
  // operations is held already and lowers nothing. Every file is read, and
  // each that cannot be used reported; false when any could not
  // (ReadFailed()).
  bool Read(bool writes, size_t* hold);
  // Whether file i could not be used at its first read; unreadable: it
  // could not be read at all (AlbumFile::ReadOutcome::kUnreadable).
  bool ReadFailed(size_t i) const { return read_failed_[i] != 0; }
  bool Unreadable(size_t i) const { return read_failed_[i] == 1; }
  // What names each file before it is read (device and inode, symbolic
  // links followed; 0 and 0 when the name names nothing), through the run's
  // file system. A file that is an earlier one of the album again is read
  // without being held, decoded again, and written only once, as that one.
  using FileKey = std::pair<dev_t, ino_t>;
  const std::vector<FileKey>& Keys();
  // The keys of the files held open now (after Read, before Close).
  std::vector<FileKey> HeldKeys() const;
  // Whether --skip-tagged leaves the album out, judged by the tags of its
  // files as read (StoredTagsVerdict).
  SkipVerdict StoredTags(bool r128) const;
  // The format check of the files as read (CheckFormat()); false when a file
  // fails it, which is then reported and marked failed.
  bool Check();
  // After a failed Check(): the index of the file that failed it; SIZE_MAX
  // when none did.
  size_t CheckFailedFile() const { return check_failed_; }
  // Runs AnalyzeFiles() with the report of a file that fails kept for
  // Finish().
  bool Analyze(unsigned threads);
  virtual bool Finish() = 0;
  // After a failed Analyze(): the index of the file that failed it, whose
  // report Finish() prints; SIZE_MAX when it did not fail, or failed for
  // no file of its own.
  size_t AnalysisFailedFile() const { return analysed_ ? SIZE_MAX : analysis_report_.failed_file; }
  // Closes every file's session but the kept ones (AlbumFile::set_kept);
  // returns how many Read() held or found adopted that are closed by now
  // (some of them closed already, once written).
  size_t Close();
  // How many of the album's files are not held already (adopted): what
  // Read() may take from its hold.
  size_t FilesToHold() const;

  // Every step one after another, Analyze() on this thread with up to
  // threads threads (0: WorkerThreadLimit()), every file held.
  bool Run(unsigned threads, bool writes);

 protected:
  AlbumRun(const std::vector<std::string>& file_names, const std::vector<FileTimes>* kept_times,
           bool scan_only, const GainRunOptions& run);

  // Checks that the files can be analysed as one album; reports the first
  // that cannot and returns its index, or SIZE_MAX when all can.
  virtual size_t CheckFormat() = 0;

  // The report of a file that fails goes to *failure_report (RunFileJobs).
  virtual bool AnalyzeFiles(const std::vector<TrackFile*>& files, unsigned threads,
                            FileJobReport* failure_report) = 0;

  // What Finish() does first: the album's report takes the diagnostics, and
  // a failed Analyze() has its report printed, as the failed file's. False
  // when it failed.
  bool CheckAnalysis();

  // What Finish() does last, file by file in order: note(i) says what there
  // is to say of file i, say(i) says its values (through ResultsOf(i)), and
  // unless the run only scans, update(i, block) sets its tags and it is
  // written back, every file whatever became of the one before. With a
  // report each file is focused first. False when any write failed.
  bool StoreEach(const std::function<void(size_t)>& note, const std::function<void(size_t)>& say,
                 const std::function<bool(size_t, FLAC__StreamMetadata*)>& update);

  // Where the values of file i are said: in text its scan line, which names
  // the file whatever the run's prefix, with a report (--json) its fields.
  FileResults ResultsOf(size_t i) const;
  // Where the album's values are said: with a report its fields; no text.
  FileResults AlbumResults() const;

  // Marks file i's report, and the album's, failed (with a report).
  void MarkFailed(size_t i) const;
  void Focus(size_t i) const;

  const std::vector<std::string>& file_names_;
  const std::vector<FileTimes>* kept_times_;
  const bool scan_only_;
  const GainRunOptions run_;
  std::vector<AlbumFile*> files_;

 private:
  std::vector<std::unique_ptr<AlbumFile>> owned_;  // files_ when run.files is empty
  std::vector<FileKey> keys_;
  size_t held_ = 0;                 // files Read() held, which Close() gives back
  std::vector<size_t> first_of_;    // per file: the index of its first occurrence
  std::vector<char> read_failed_;   // per file: 1 unreadable, 2 refused at its first read
  size_t check_failed_ = SIZE_MAX;  // the file that failed Check()
  bool analysed_ = false;
  FileJobReport analysis_report_;  // what Finish() prints of a failed Analyze()
};

// The album run of ApplyReplayGain(); the vectors must outlive it.
std::unique_ptr<AlbumRun> ReplayGainAlbum(const std::vector<std::string>& file_names,
                                          const std::vector<FileTimes>* kept_times, bool scan_only,
                                          const GainRunOptions& run);

// Analyses all files as one album and stores (or, scan_only, prints) the
// ReplayGain values. Opens each file once, holding it from the first read to
// the write, giving file i the times (*kept_times)[i] when kept_times is set
// (taken before the run read the files). Returns false when any file failed,
// after reporting why on stderr. GainRunOptions says how many threads, the
// clip limit, the report (--json) and the file system.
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

// Whether --skip-tagged leaves the album out, or why it is analysed again
// (AlbumSkipVerdict() over each file's comments): the blocks are the files'
// first VORBIS_COMMENT blocks, null for a file without one.
SkipVerdict StoredTagsVerdict(const std::vector<const FLAC__StreamMetadata*>& comment_blocks,
                              bool r128);

// Removes every entry of a VORBIS_COMMENT block that either version of
// ReplayGain stores (names matched in any letter case), in one pass per name
// whatever the number of entries.
void RemoveReplayGainEntries(FLAC__StreamMetadata* block);

// Appends "name=value" to a VORBIS_COMMENT block, the value printed with
// format (which takes the name, then the value as a double) in the "C"
// locale, whatever the current one, which it leaves alone (the "C" locale is
// this thread's for the call only); cut off at 255 bytes. Returns false when
// the "C" locale cannot be had or the entry cannot be appended.
bool AppendNumericTag(FLAC__StreamMetadata* block, const char* format, const char* name,
                      double value);

#endif  // TAGSMITH_REPLAYGAIN_REPLAYGAIN_OPS_H_
