// The check of whole files: each file's metadata and audio, and a run over
// many files on every processor allowed.
#ifndef TAGSMITH_CHECK_FILE_CHECK_H_
#define TAGSMITH_CHECK_FILE_CHECK_H_

#include <string>
#include <vector>

#include "check/check_report.h"

// Checks the named file (Ogg FLAC when IsOggFlacName says so) through an
// edit session that only reads: nothing is locked or opened for writing.
// Every problem is a finding of the report, a file that cannot be opened or
// read included; nothing is printed.
CheckReport CheckFile(const std::string& name);

// Checks every file, several at a time (WorkerThreadLimit(jobs): at most
// jobs, when not 0, else TAGSMITH_JOBS), and says the report of each as its
// results (SayCheckReport; with json each file's object is its JSON line) in
// the files' order as soon as the files before it are done, so that only a
// few reports are held at any time.
// On a terminal, standard error shows a progress line meanwhile; at the end
// it gets "<n> files checked: <a> ok, <b> with warnings, <c> damaged".
// Returns the exit status: 1 when a file is damaged or the reports could not
// be written, else 0.
int RunCheck(const std::vector<std::string>& names, unsigned jobs, bool json);

#endif  // TAGSMITH_CHECK_FILE_CHECK_H_
