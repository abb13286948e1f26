// The ReplayGain operations of a run, album by album.
#ifndef TAGSMITH_DRIVER_REPLAYGAIN_RUN_H_
#define TAGSMITH_DRIVER_REPLAYGAIN_RUN_H_

#include <deque>
#include <vector>

#include "chain/file_times.h"
#include "common/command_options.h"
#include "common/json_report.h"

// One add-replay-gain (or, scan_only, scan-replay-gain) operation over every
// album of the run: the files of each folder that a folder argument stood for
// make one, and all files named one by one another. With skip_tagged, an album
// whose files are all tagged already is left alone, and the number skipped is
// reported. The other albums are checked, in their order, then analysed
// several at once on the threads the run may use, and each is finished (its
// values printed or stored) in its order as soon as it and those before it are
// analysed. An album that fails does not stop the next. kept_times as for
// ApplyReplayGain(), one per file of the run. With file_reports (--json, one
// per file of the run), the values go into the files' reports and each album
// that is not skipped gets its report, appended to *album_reports, with the
// operation's name and its folder; a failed album's report is "failed", and so
// is that of the file it stopped at. Returns false when any album failed.
bool RunReplayGainOperation(const CommandOptions& options, bool scan_only,
                            const std::vector<FileTimes>* kept_times, const char* operation,
                            std::vector<FileReport>* file_reports,
                            std::deque<FileReport>* album_reports);

#endif  // TAGSMITH_DRIVER_REPLAYGAIN_RUN_H_
