#include "replaygain/r128_ops.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cstdio>

#include "replaygain/album_analysis.h"
#include "replaygain/r128_analysis.h"
#include "replaygain/replaygain_ops.h"

namespace {

// ReplayGain 2.0 players bring every track to this loudness.
constexpr double kReferenceLoudness = -18.0;

// Every file must be readable (ReadReplayGainStreamInfo) and at a rate
// libebur128 measures; reports the first that is not and returns false. Notes the most samples per
// second (rate times channels) of any file.
bool CheckFiles(const std::vector<std::string>& names, double* samples_per_second) {
  for (const std::string& name : names) {
    FLAC__StreamMetadata streaminfo;
    if (!ReadReplayGainStreamInfo(name.c_str(), &streaminfo)) return false;
    const unsigned rate = streaminfo.data.stream_info.sample_rate;
    if (!IsR128SampleRate(rate)) {
      fflush(stdout);
      fprintf(stderr, "%s: ERROR: sample rate of %u Hz is not supported\n", name.c_str(), rate);
      return false;
    }
    *samples_per_second = std::max(
        *samples_per_second, static_cast<double>(rate) * streaminfo.data.stream_info.channels);
  }
  return true;
}

double Gain(const R128Values& values) {
  return kReferenceLoudness - values.loudness;
}

void WarnUnmeasured(const char* name) {
  fflush(stdout);
  fprintf(stderr,
          "%s: WARNING: loudness cannot be measured (silence, or less than 0.4 s of audio), "
          "no track gain\n",
          name);
}

// A gain for the scan line, in the current locale as ReplayGain 1.0's is; "-"
// when there is none.
void PrintGain(const R128Values& values) {
  if (IsMeasured(values)) {
    printf(" %f", Gain(values));
  } else {
    fputs(" -", stdout);
  }
}

bool AppendTagSet(FLAC__StreamMetadata* block, const R128Values& values, const char* gain_name,
                  const char* peak_name, const char* range_name) {
  if (!IsMeasured(values)) return AppendNumericTag(block, "%s=%.6f", peak_name, values.peak);
  return AppendNumericTag(block, "%s=%.2f dB", gain_name, Gain(values)) &&
         AppendNumericTag(block, "%s=%.6f", peak_name, values.peak) &&
         AppendNumericTag(block, "%s=%.2f dB", range_name, values.range);
}

}  // namespace

bool UpdateR128Entries(FLAC__StreamMetadata* block, const R128Values& track,
                       const R128Values& album) {
  static const char* const kNames[] = {
      "REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
      "REPLAYGAIN_TRACK_RANGE",        "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK",
      "REPLAYGAIN_ALBUM_RANGE",
  };
  for (const char* name : kNames) {
    if (FLAC__metadata_object_vorbiscomment_remove_entries_matching(block, name) < 0) return false;
  }
  return AppendNumericTag(block, "%s=%.2f LUFS", "REPLAYGAIN_REFERENCE_LOUDNESS",
                          kReferenceLoudness) &&
         AppendTagSet(block, track, "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                      "REPLAYGAIN_TRACK_RANGE") &&
         AppendTagSet(block, album, "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK",
                      "REPLAYGAIN_ALBUM_RANGE");
}

namespace {

// Lowers the gain of measured values as LimitGain() says, through their
// loudness, from which the gain is derived; reports it for who.
void LimitR128Gain(const std::string& who, const char* what, double limit, R128Values* values) {
  if (!IsMeasured(*values)) return;
  double gain = Gain(*values);
  if (!LimitGain(values->peak, limit, &gain)) return;
  ReportLoweredGain(who, what, Gain(*values), gain, limit, "dBTP");
  values->loudness = kReferenceLoudness - gain;
}

}  // namespace

namespace {

class R128AlbumRun : public AlbumRun {
 public:
  R128AlbumRun(const std::vector<std::string>& file_names, const std::vector<FileTimes>* kept_times,
               bool scan_only, const GainRunOptions& run)
      : file_names_(file_names), kept_times_(kept_times), scan_only_(scan_only), run_(run) {}
  bool Check() override { return CheckFiles(file_names_, &samples_per_second_); }
  bool Analyze(unsigned threads) override {
    DeferFileJobReports(&analysis_report);
    const bool ok = AnalyzeR128Album(file_names_, threads, samples_per_second_, &album_);
    DeferFileJobReports(nullptr);
    analysed_ = ok;
    return ok;
  }
  bool Finish() override;

 private:
  const std::vector<std::string>& file_names_;
  const std::vector<FileTimes>* kept_times_;
  bool scan_only_;
  GainRunOptions run_;
  bool analysed_ = false;
  double samples_per_second_ = 0;
  R128Album album_;
};

bool R128AlbumRun::Finish() {
  if (!analysed_) {
    fflush(stdout);
    fputs(analysis_report.c_str(), stderr);
    return false;
  }
  R128Album& album = album_;
  const std::vector<std::string>& file_names = file_names_;
  if (run_.clip_limit) {
    for (size_t i = 0; i < file_names.size(); ++i) {
      LimitR128Gain(file_names[i], "track", *run_.clip_limit, &album.tracks[i]);
    }
    LimitR128Gain(run_.album_name, "album", *run_.clip_limit, &album.album);
  }
  if (!IsMeasured(album.album)) {
    fflush(stdout);
    fputs(
        "WARNING: loudness of the album cannot be measured (silence, or less than 0.4 s of "
        "audio), no album gain\n",
        stderr);
  }
  for (size_t i = 0; i < file_names.size(); ++i) {
    const char* name = file_names[i].c_str();
    const R128Values& track = album.tracks[i];
    if (!IsMeasured(track)) WarnUnmeasured(name);
    if (scan_only_) {
      printf("%s:", name);
      PrintGain(album.album);
      printf(" %f", album.album.peak);
      PrintGain(track);
      printf(" %f\n", track.peak);
      continue;
    }
    const bool written = RewriteReplayGainTags(
        name,
        [&](FLAC__StreamMetadata* block) { return UpdateR128Entries(block, track, album.album); },
        kept_times_ ? &(*kept_times_)[i] : nullptr);
    if (!written) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<AlbumRun> R128GainAlbum(const std::vector<std::string>& file_names,
                                        const std::vector<FileTimes>* kept_times, bool scan_only,
                                        const GainRunOptions& run) {
  return std::make_unique<R128AlbumRun>(file_names, kept_times, scan_only, run);
}

bool ApplyR128Gain(const std::vector<std::string>& file_names,
                   const std::vector<FileTimes>* kept_times, bool scan_only,
                   const GainRunOptions& run) {
  R128AlbumRun album(file_names, kept_times, scan_only, run);
  if (!album.Check()) return false;
  album.Analyze(run.threads > 0 ? run.threads : ReplayGainThreadLimit());
  return album.Finish();
}
