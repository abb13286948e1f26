#include "replaygain/r128_ops.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/diagnostics.h"
#include "common/json_report.h"
#include "common/replaygain_tag_names.h"
#include "replaygain/album_analysis.h"
#include "replaygain/r128_analysis.h"
#include "replaygain/replaygain_ops.h"

namespace {

// ReplayGain 2.0 players bring every track to this loudness.
constexpr double kReferenceLoudness = -18.0;

// Every file, as read, must be at a rate that can be measured
// (IsR128SampleRate); reports the first that is not and returns its index, or
// SIZE_MAX when all are. Notes the most samples per second (rate times
// channels) of any file.
size_t CheckFiles(const std::vector<AlbumFile*>& files, double* samples_per_second,
                  const ReplayGainReport* report) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (report != nullptr) report->Focus(i);
    const FLAC__StreamMetadata_StreamInfo& info = files[i]->stream_info();
    const unsigned rate = info.sample_rate;
    if (!IsR128SampleRate(rate)) {
      fflush(stdout);
      Diagnostic("%s: ERROR: sample rate of %u Hz is not supported\n", files[i]->name(), rate);
      return i;
    }
    *samples_per_second = std::max(*samples_per_second, static_cast<double>(rate) * info.channels);
  }
  return SIZE_MAX;
}

double Gain(const R128Values& values) {
  return kReferenceLoudness - values.loudness;
}

// What was found instead of a loudness. A track silent in every measured
// channel that still has a peak has its sound in the LFE channel alone.
const char* WhyUnmeasured(const R128Values& track) {
  switch (track.unmeasured) {
    case R128Unmeasured::kTooShort:
      return "less than 0.4 s of audio";
    case R128Unmeasured::kSilence:
      return track.peak > 0 ? "sound in the LFE channel only, which is not measured" : "silence";
    case R128Unmeasured::kBelowGate:
      return "below the absolute gate of -70 LUFS";
  }
  return "";
}

void WarnUnmeasured(const char* name, const R128Values& track) {
  fflush(stdout);
  Diagnostic("%s: WARNING: loudness cannot be measured (%s), no track gain\n", name,
             WhyUnmeasured(track));
}

// A gain for the scan line, in the current locale as ReplayGain 1.0's is; "-"
// when there is none.
void PrintGain(const R128Values& values, FILE* out) {
  if (IsMeasured(values)) {
    fprintf(out, " %f", Gain(values));
  } else {
    fputs(" -", out);
  }
}

bool AppendTagSet(FLAC__StreamMetadata* block, const R128Values& values, const char* gain_name,
                  const char* peak_name, const char* range_name) {
  if (!IsMeasured(values)) return AppendNumericTag(block, "%s=%.6f", peak_name, values.peak);
  return AppendNumericTag(block, "%s=%.2f dB", gain_name, Gain(values)) &&
         AppendNumericTag(block, "%s=%.6f", peak_name, values.peak) &&
         AppendNumericTag(block, "%s=%.2f dB", range_name, values.range);
}

// ReplayGain 2.0 values for a report, as measured, before any rounding: the
// gain in dB, the true peak as a ratio and in dBTP, the integrated loudness
// in LUFS and the loudness range in LU; null for what an unmeasured track has
// not (and a dBTP of silence). The gain is the one stored: stored's, which
// differs from the measured one when the clip limit lowered it.
Json ReportValues(const R128Values& values, const R128Values& stored) {
  const bool measured = IsMeasured(values);
  Json json;
  json["gain_db"] = measured ? Json(Gain(stored)) : Json();
  json["peak"] = values.peak;
  json["loudness_lufs"] = measured ? Json(values.loudness) : Json();
  json["range_lu"] = measured ? Json(values.range) : Json();
  json["true_peak_dbtp"] = values.peak > 0 ? Json(20 * std::log10(values.peak)) : Json();
  return json;
}

// Fills the "replay_gain" object of a file's report, or (without a track)
// of the album's.
void AddGainValues(const R128Album& album, const R128Album& stored, const size_t* track,
                   Json* values) {
  (*values)["version"] = 2;
  if (track != nullptr) {
    (*values)["track"] = ReportValues(album.tracks[*track], stored.tracks[*track]);
  }
  (*values)["album"] = ReportValues(album.album, stored.album);
}

}  // namespace

bool UpdateR128Entries(FLAC__StreamMetadata* block, const R128Values& track,
                       const R128Values& album) {
  RemoveReplayGainEntries(block);
  using enum ReplayGainTag;
  return AppendNumericTag(block, "%s=%.2f LUFS", ReplayGainTagName(kReference),
                          kReferenceLoudness) &&
         AppendTagSet(block, track, ReplayGainTagName(kTrackGain), ReplayGainTagName(kTrackPeak),
                      ReplayGainTagName(kTrackRange)) &&
         AppendTagSet(block, album, ReplayGainTagName(kAlbumGain), ReplayGainTagName(kAlbumPeak),
                      ReplayGainTagName(kAlbumRange));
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

class R128AlbumRun : public AlbumRun {
 public:
  R128AlbumRun(const std::vector<std::string>& file_names, const std::vector<FileTimes>* kept_times,
               bool scan_only, const GainRunOptions& run)
      : AlbumRun(file_names, kept_times, scan_only, run) {}
  bool Finish() override;

 private:
  size_t CheckFormat() override { return CheckFiles(files_, &samples_per_second_, run_.report); }
  bool AnalyzeFiles(const std::vector<TrackFile*>& files, unsigned threads,
                    FileJobReport* failure_report) override {
    return AnalyzeR128Album(files, threads, samples_per_second_, &album_, failure_report);
  }

  double samples_per_second_ = 0;
  R128Album album_;
};

bool R128AlbumRun::Finish() {
  const ReplayGainReport* report = run_.report;
  if (!CheckAnalysis()) return false;
  R128Album& album = album_;
  const std::vector<std::string>& file_names = file_names_;
  // The values as measured, for the report: lowering a gain changes the
  // loudness it is derived from.
  const R128Album measured = run_.clip_limit ? album : R128Album();
  if (run_.clip_limit) {
    for (size_t i = 0; i < file_names.size(); ++i) {
      if (report != nullptr) report->Focus(i);
      LimitR128Gain(file_names[i], "track", *run_.clip_limit, &album.tracks[i]);
    }
    if (report != nullptr) report->FocusAlbum();
    LimitR128Gain(run_.album_name, "album", *run_.clip_limit, &album.album);
  }
  if (!IsMeasured(album.album)) {
    fflush(stdout);
    DiagnosticText(
        "WARNING: loudness of the album cannot be measured (none of its tracks can be), no album "
        "gain\n");
  }
  const R128Album& reported = run_.clip_limit ? measured : album;
  AlbumResults().Say(kNoText, [&](Json& object) {
    AddGainValues(reported, album, nullptr, &object["replay_gain"]);
  });
  return StoreEach(
      [&](size_t i) {
        if (!IsMeasured(album.tracks[i])) WarnUnmeasured(file_names[i].c_str(), album.tracks[i]);
      },
      [&](size_t i) {
        ResultsOf(i).Say(
            [&](const ResultText& text) {
              if (!scan_only_) return;
              text.Prefix();
              PrintGain(album.album, text.out);
              fprintf(text.out, " %f", album.album.peak);
              PrintGain(album.tracks[i], text.out);
              fprintf(text.out, " %f\n", album.tracks[i].peak);
            },
            [&](Json& object) { AddGainValues(reported, album, &i, &object["replay_gain"]); });
      },
      [&](size_t i, FLAC__StreamMetadata* block) {
        return UpdateR128Entries(block, album.tracks[i], album.album);
      });
}

}  // namespace

std::unique_ptr<AlbumRun> R128GainAlbum(const std::vector<std::string>& file_names,
                                        const std::vector<FileTimes>* kept_times, bool scan_only,
                                        const GainRunOptions& run) {
  return std::make_unique<R128AlbumRun>(file_names, kept_times, scan_only, run);
}
