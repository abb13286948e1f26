// Analysing the files of one album, several at a time.
#ifndef TAGSMITH_REPLAYGAIN_ALBUM_ANALYSIS_H_
#define TAGSMITH_REPLAYGAIN_ALBUM_ANALYSIS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/file_jobs.h"
#include "replaygain/track_decoder.h"

struct AlbumGains {
  std::vector<float> track_gains;  // one per file, in the files' order
  std::vector<float> track_peaks;
  float album_gain = 0.0f;
  float album_peak = 0.0f;
};

// Decodes and analyses every file (all at sample rate, each through the
// descriptor its TrackFile gives) with up to threads
// threads: one worker per file at a time, as many as there are files at
// most, each with its own decoder and analysis state; when the threads
// suffice, each worker also hands the analysis of its file to a thread of
// its own while it decodes. Fills *gains. The values are the same, to the
// bit, as analysing the files one after another in one state: each track
// starts from a cleared filter, and the album is the sum of the tracks'
// windows and the largest track peak. A worker that cannot open its file
// because file descriptors ran out waits for another to finish its file, so
// the run succeeds whenever one file at a time would.
// Returns false after printing "internal error" when the analysis cannot be
// started, or "<file>: ERROR: during analysis (<reason>)" for the first file,
// in the files' order, that could not be analysed; a file that cannot be
// opened has the system's error text after the reason. Files after a failed one
// may be left unanalysed. Prints nothing else and changes no file. The
// report of a failed file goes where RunFileJobs() puts it.
bool AnalyzeAlbum(const std::vector<TrackFile*>& files, int sample_rate, unsigned threads,
                  AlbumGains* gains, FileJobReport* failure_report = nullptr);
// The same for files by their names, each opened for its decode alone.
bool AnalyzeAlbum(const std::vector<std::string>& names, int sample_rate, unsigned threads,
                  AlbumGains* gains, FileJobReport* failure_report = nullptr);

// The names of the files, for RunFileJobs().
std::vector<std::string> NamesOf(const std::vector<TrackFile*>& files);

#endif  // TAGSMITH_REPLAYGAIN_ALBUM_ANALYSIS_H_
