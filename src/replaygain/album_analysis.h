// Analysing the files of one album, several at a time.
#ifndef TAGSMITH_REPLAYGAIN_ALBUM_ANALYSIS_H_
#define TAGSMITH_REPLAYGAIN_ALBUM_ANALYSIS_H_

#include <cstddef>
#include <string>
#include <vector>

struct AlbumGains {
  std::vector<float> track_gains;  // one per file, in the files' order
  std::vector<float> track_peaks;
  float album_gain = 0.0f;
  float album_peak = 0.0f;
};

// How many threads ReplayGain may use: one per processor this process may
// run on, at most the number in the environment variable TAGSMITH_JOBS when
// that is a positive whole number; at least 1.
unsigned ReplayGainThreadLimit();

// Decodes and analyses every file (all at sample rate) with up to threads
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
// may be left unanalysed. Prints nothing else and changes no file.
bool AnalyzeAlbum(const std::vector<std::string>& names, int sample_rate, unsigned threads,
                  AlbumGains* gains);

#endif  // TAGSMITH_REPLAYGAIN_ALBUM_ANALYSIS_H_
