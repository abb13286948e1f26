#include "replaygain/album_analysis.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "replaygain/album_file.h"
#include "replaygain/loudness.h"
#include "replaygain/track_decoder.h"

std::vector<std::string> NamesOf(const std::vector<TrackFile*>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const TrackFile* file : files) names.emplace_back(file->name());
  return names;
}

bool AnalyzeAlbum(const std::vector<std::string>& names, int sample_rate, unsigned threads,
                  AlbumGains* gains, FileJobReport* failure_report) {
  std::vector<std::unique_ptr<AlbumFile>> files;
  std::vector<TrackFile*> pointers;
  for (const std::string& name : names) {
    files.push_back(std::make_unique<AlbumFile>(name));
    pointers.push_back(files.back().get());
  }
  return AnalyzeAlbum(pointers, sample_rate, threads, gains, failure_report);
}

bool AnalyzeAlbum(const std::vector<TrackFile*>& files, int sample_rate, unsigned threads,
                  AlbumGains* gains, FileJobReport* failure_report) {
  const std::vector<std::string> names = NamesOf(files);
  threads = std::max(1u, threads);
  const unsigned workers =
      std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(names.size())));
  // The engine's own buffers: failing to get them means it cannot start.
  std::vector<std::unique_ptr<GainAnalysisState>> states;
  bool started = true;
  try {
    for (unsigned w = 0; w < workers && started; ++w) {
      states.push_back(std::make_unique<GainAnalysisState>());
      started = StartGainAnalysis(states.back().get(), sample_rate);
    }
  } catch (const std::bad_alloc&) {
    started = false;
  }
  if (!started) {
    fflush(stdout);
    DiagnosticText("internal error\n");
    return false;
  }
  std::vector<float> track_gains, track_peaks;
  try {
    track_gains.assign(names.size(), 0.0f);
    track_peaks.assign(names.size(), 0.0f);
  } catch (const std::bad_alloc&) {
    FatalError("out of memory allocating space for title gains/peaks");
  }
  // The states of workers that never ran hold nothing.
  const bool pipelined = threads >= 2 * workers;
  const FileJob job = [&](size_t i, unsigned worker, int* open_error) {
    return AnalyzeTrack(*files[i], states[worker].get(), pipelined, &track_gains[i],
                        &track_peaks[i], open_error);
  };
  if (!RunFileJobs(names, workers, job, failure_report)) return false;
  gains->track_gains = std::move(track_gains);
  gains->track_peaks = std::move(track_peaks);
  for (unsigned w = 1; w < workers; ++w) MergeAlbum(*states[w], states[0].get());
  FinishAlbum(states[0].get(), &gains->album_gain, &gains->album_peak);
  return true;
}
