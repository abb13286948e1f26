// The ReplayGain operations of a run, album by album.
#ifndef TAGSMITH_DRIVER_REPLAYGAIN_RUN_H_
#define TAGSMITH_DRIVER_REPLAYGAIN_RUN_H_

#include <deque>
#include <memory>
#include <vector>

#include "common/command_options.h"
#include "common/json_report.h"
#include "files/file_times.h"
#include "replaygain/album_file.h"

// What the run did with its files before a ReplayGain operation.
struct ReplayGainRunState {
  // One per file of the run when set: nonzero for a file that failed
  // already (and was reported); its album fails, and each of its other
  // files is named as left out. The operation marks the files that fail
  // their first read in it, for the operations after it.
  std::vector<char>* failed = nullptr;
  // The run may change files: each is locked from its first read, and one
  // read damaged is refused.
  bool writes = false;
  // No earlier read of the run warned of the files' ID3v2 tags.
  bool warn_of_id3v2 = true;
  // One per file of the run when set: each file as the run's other
  // operations hand it on (AlbumFile::Adopt, ExpectIdentity), which every
  // ReplayGain operation of the run goes on with; null: each album opens its
  // own files.
  std::vector<std::unique_ptr<AlbumFile>>* files = nullptr;
  // No later ReplayGain operation of the run goes on with the files: this
  // one closes every file once its album is done.
  bool last = true;
  // Every file of the run fits under HeldSessionLimit(): a file held stays
  // open from one ReplayGain operation to the next. Otherwise each operation
  // closes its albums' files as it finishes them, and the next one opens
  // them again, checked to be the files the one before left.
  bool keep_sessions = false;
};

// One add-replay-gain (or, scan_only, scan-replay-gain) operation over every
// album of the run: the files of each folder that a folder argument stood for
// make one, and all files named one by one another. Each album in turn has
// its files read once, each in its edit session, held (and locked when the
// run writes) from that first read to its write, as many at once as
// HeldSessionLimit() allows; an album that does not fit waits until those
// before it are done, and with none left keeps open what fits and opens each
// further file again for its decode and its write, checked to be the file
// first read. With skip_tagged, an album whose files are all tagged already
// is left alone, and the number skipped is reported. The other albums are
// checked, then analysed several at once on the threads the run may use, and
// each is finished (its values printed or stored) in its order as soon as it
// and those before it are analysed. An album that fails, for any of its
// files, does not stop the next; in an album, a file whose write fails does
// not stop the others. kept_times as for ApplyReplayGain(), one per file of
// the run. With file_reports (--json, one per file of the run), the values go
// into the files' reports and each album that is not skipped gets its
// report, appended to *album_reports, with the operation's name and its
// folder; a failed album's report is "failed", and so is that of each file
// that failed. Returns false when any album failed.
bool RunReplayGainOperation(const CommandOptions& options, bool scan_only,
                            const std::vector<FileTimes>* kept_times, const char* operation,
                            const ReplayGainRunState& state, std::vector<FileReport>* file_reports,
                            std::deque<FileReport>* album_reports);

#endif  // TAGSMITH_DRIVER_REPLAYGAIN_RUN_H_
