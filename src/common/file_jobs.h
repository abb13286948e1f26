// Running one job per file on several threads: how many threads a run may
// use, and the pool that hands the files out in order.
#ifndef TAGSMITH_COMMON_FILE_JOBS_H_
#define TAGSMITH_COMMON_FILE_JOBS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How many threads a run may use for its files: one per processor this process may
// run on, at most jobs when that is not 0, else at most the number in the
// environment variable TAGSMITH_JOBS when that is a positive whole number;
// at least 1.
unsigned WorkerThreadLimit(unsigned jobs = 0);

// One file's work for RunFileJobs: the file's index and the worker (0 to
// workers - 1) that runs it. Returns null on success, otherwise the reason;
// when the file could not be opened, also sets *open_error (0 before the
// call) to the system's error number, and must have changed nothing then.
using FileJob = std::function<const char*(size_t file, unsigned worker, int* open_error)>;

// Runs job for every file on up to workers threads (this one among them),
// one file per worker at a time, handing the files out in order. Once a job
// failed, files after it are not started, but every file before it is done.
// A job that could not open its file because file descriptors ran out runs
// again once another worker is done with a file; when no other worker holds
// one, the failure stands, as it would one file at a time. Returns false
// after printing "<file>: ERROR: during analysis (<reason>)", with the
// system's error text after the reason for a file that could not be opened,
// for the first file, in the files' order, whose job failed: kept in
// *failure_report when it is given (for a caller that analyses several
// albums at once and says each album's messages in their order), else said
// at once. Running out of memory for the jobs' results ends the program with
// "out of memory allocating space for file job results".
struct FileJobReport {
  std::string text;               // the lines it would have said
  size_t failed_file = SIZE_MAX;  // the index of the file they are about
};
bool RunFileJobs(const std::vector<std::string>& names, unsigned workers, const FileJob& job,
                 FileJobReport* failure_report = nullptr);

#endif  // TAGSMITH_COMMON_FILE_JOBS_H_
