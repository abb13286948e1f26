#include "replaygain/replaygain_ops.h"

#include <FLAC/metadata.h>
#include <locale.h>
#include <strings.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "chain/chain_error_report.h"
#include "chain/comment_block.h"
#include "chain/edit_session.h"
#include "chain/ogg_flac_write.h"
#include "common/c_locale.h"
#include "common/diagnostics.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "replaygain/album_analysis.h"
#include "replaygain/gain_filter_table.h"

namespace {

constexpr char kMemoryError[] = "memory allocation error";

struct StreamFormat {
  unsigned sample_rate = 0;
  unsigned bits_per_sample = 0;
  unsigned channels = 0;
};

// The STREAMINFO block of a native or an Ogg FLAC file. False when the file
// cannot be read.
bool StreamInfoOf(const char* name, bool ogg, FLAC__StreamMetadata* streaminfo) {
  if (!ogg) return FLAC__metadata_get_streaminfo(name, streaminfo);
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain || ReadChain(chain.get(), name) == ChainRead::kFailed) return false;
  IteratorPtr it(FLAC__metadata_iterator_new());
  if (!it) return false;
  FLAC__metadata_iterator_init(it.get(), chain.get());
  const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
  if (block == nullptr || block->type != FLAC__METADATA_TYPE_STREAMINFO) return false;
  *streaminfo = *block;  // a STREAMINFO block owns no memory
  return true;
}

}  // namespace

bool ReadReplayGainStreamInfo(const char* name, FLAC__StreamMetadata* streaminfo) {
  const bool ogg = IsOggFlacName(name);
  if (!StreamInfoOf(name, ogg, streaminfo)) {
    fflush(stdout);
    Diagnostic("%s: ERROR: can't open file or get STREAMINFO block\n", name);
    return false;
  }
  FLAC__Metadata_ChainStatus status;
  const char* explanation = nullptr;
  if (ogg && !CheckOggFlacFile(name, &status, &explanation)) {
    ChainStatusExplained(status, explanation, "%s: ERROR: checking Ogg FLAC stream", name);
    return false;
  }
  return true;
}

namespace {

// Every file must be readable (ReadReplayGainStreamInfo), in one format
// shared with the first file, and analysable; reports the first file that is
// not and returns false.
bool CheckFiles(const std::vector<std::string>& names, StreamFormat* common,
                const ReplayGainReport* report) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (report != nullptr) report->Focus(i);
    const char* name = names[i].c_str();
    FLAC__StreamMetadata streaminfo;
    if (!ReadReplayGainStreamInfo(name, &streaminfo)) return false;
    const FLAC__StreamMetadata_StreamInfo& info = streaminfo.data.stream_info;
    if (i == 0) {
      *common = {info.sample_rate, info.bits_per_sample, info.channels};
    } else if (info.sample_rate != common->sample_rate) {
      fflush(stdout);
      Diagnostic("%s: ERROR: sample rate of %u Hz does not match previous files' %u Hz\n", name,
                 info.sample_rate, common->sample_rate);
      return false;
    } else if (info.bits_per_sample != common->bits_per_sample) {
      fflush(stdout);
      Diagnostic("%s: ERROR: resolution of %u bps does not match previous files' %u bps\n", name,
                 info.bits_per_sample, common->bits_per_sample);
      return false;
    } else if (info.channels != common->channels) {
      fflush(stdout);
      Diagnostic("%s: ERROR: # channels (%u) does not match previous files' (%u)\n", name,
                 info.channels, common->channels);
      return false;
    }
    if (!SelectGainFilterSet(static_cast<int>(info.sample_rate))) {
      fflush(stdout);
      Diagnostic("%s: ERROR: sample rate of %u Hz is not supported\n", name, info.sample_rate);
      return false;
    }
    if (info.channels != 1 && info.channels != 2) {
      fflush(stdout);
      Diagnostic("%s: ERROR: # of channels (%u) is not supported, must be 1 or 2\n", name,
                 info.channels);
      return false;
    }
  }
  return true;
}

const char* ChainStatusText(FLAC__Metadata_Chain* chain) {
  return FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)];
}

// The file's VORBIS_COMMENT block, a new one after the last block when it has
// none. Null with *failure set when that fails.
FLAC__StreamMetadata* FindOrAddVorbisComment(FLAC__Metadata_Chain* chain, const char** failure) {
  IteratorPtr it(FLAC__metadata_iterator_new());
  if (!it) {
    *failure = kMemoryError;
    return nullptr;
  }
  FLAC__metadata_iterator_init(it.get(), chain);
  FLAC__StreamMetadata* block = FindVorbisComment(it.get());
  if (block != nullptr) return block;
  bool out_of_memory = false;
  block = AddVorbisComment(it.get(), &out_of_memory);
  if (block == nullptr) *failure = out_of_memory ? kMemoryError : ChainStatusText(chain);
  return block;
}

bool RemoveEntries(FLAC__StreamMetadata* block, const char* name) {
  return FLAC__metadata_object_vorbiscomment_remove_entries_matching(block, name) >= 0;
}

// Replaces every ReplayGain entry (names matched in any letter case) by the
// five new ones, which end up after all other entries. The loudness ranges
// that only ReplayGain 2.0 stores would no longer belong to these values.
bool UpdateEntries(FLAC__StreamMetadata* block, float track_gain, float track_peak,
                   float album_gain, float album_peak) {
  constexpr char kGainFormat[] = "%s=%+2.2f dB";
  constexpr char kPeakFormat[] = "%s=%1.8f";
  return RemoveEntries(block, "REPLAYGAIN_TRACK_RANGE") &&
         RemoveEntries(block, "REPLAYGAIN_ALBUM_RANGE") &&
         RemoveEntries(block, "REPLAYGAIN_REFERENCE_LOUDNESS") &&
         AppendNumericTag(block, "%s=%2.1f dB", "REPLAYGAIN_REFERENCE_LOUDNESS", 89.0f) &&
         RemoveEntries(block, "REPLAYGAIN_TRACK_GAIN") &&
         RemoveEntries(block, "REPLAYGAIN_TRACK_PEAK") &&
         AppendNumericTag(block, kGainFormat, "REPLAYGAIN_TRACK_GAIN", track_gain) &&
         AppendNumericTag(block, kPeakFormat, "REPLAYGAIN_TRACK_PEAK", track_peak) &&
         RemoveEntries(block, "REPLAYGAIN_ALBUM_GAIN") &&
         RemoveEntries(block, "REPLAYGAIN_ALBUM_PEAK") &&
         AppendNumericTag(block, kGainFormat, "REPLAYGAIN_ALBUM_GAIN", album_gain) &&
         AppendNumericTag(block, kPeakFormat, "REPLAYGAIN_ALBUM_PEAK", album_peak);
}

// What RewriteTags gives for a failure the session reported whole.
constexpr char kReported[] = "";

// RewriteReplayGainTags without its report: null on success, else the reason.
const char* RewriteTags(const char* name, const std::function<bool(FLAC__StreamMetadata*)>& update,
                        const FileTimes* kept_times) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain) return kMemoryError;
  // A read-only file is made owner-writable for the write, and gets its mode
  // back afterwards whether or not the write worked.
  EditSession session(name, EditAccess::kWriteMakingWritable);
  if (!session.Open()) return kReported;
  switch (session.Read(chain.get())) {
    case ChainRead::kFailed:
      return ChainStatusText(chain.get());
    case ChainRead::kDamaged:
      return FLAC__Metadata_ChainStatusString[FLAC__METADATA_CHAIN_STATUS_BAD_METADATA];
    case ChainRead::kIntact:
      break;
  }
  const char* failure = nullptr;
  FLAC__StreamMetadata* block = FindOrAddVorbisComment(chain.get(), &failure);
  if (block == nullptr) return failure;
  if (!update(block)) return kMemoryError;
  FLAC__metadata_chain_sort_padding(chain.get());
  WriteFailure written;
  if (session.Write(chain.get(), true, kept_times, &written)) return nullptr;
  return written.reported ? kReported : FLAC__Metadata_ChainStatusString[written.status];
}

// ReplayGain 1.0 values for a report: the gain in dB, the peak as a ratio
// of full scale, both as the analysis found them, before any rounding.
Json ReportValues(float gain, float peak) {
  Json values;
  values["gain_db"] = static_cast<double>(gain);
  values["peak"] = static_cast<double>(peak);
  return values;
}

void ReportGains(const ReplayGainReport& report, const AlbumGains& gains) {
  for (size_t i = 0; i < report.files.size(); ++i) {
    Json& values = report.files[i]->object["replay_gain"];
    values["version"] = 1;
    values["track"] = ReportValues(gains.track_gains[i], gains.track_peaks[i]);
    values["album"] = ReportValues(gains.album_gain, gains.album_peak);
  }
  Json& values = report.album->object["replay_gain"];
  values["version"] = 1;
  values["album"] = ReportValues(gains.album_gain, gains.album_peak);
}

}  // namespace

bool RewriteReplayGainTags(const char* name,
                           const std::function<bool(FLAC__StreamMetadata*)>& update,
                           const FileTimes* kept_times) {
  const char* failure = RewriteTags(name, update, kept_times);
  if (failure == nullptr) return true;
  if (failure == kReported) return false;
  fflush(stdout);
  Diagnostic("%s: ERROR: writing tags (%s)\n", name, failure);
  return false;
}

bool AppendNumericTag(FLAC__StreamMetadata* block, const char* format, const char* name,
                      double value) {
  // The "C" locale for this thread alone and for this one call: the
  // process-wide locale stays as it is for every other thread.
  const locale_t c_locale = CLocale();
  if (c_locale == static_cast<locale_t>(nullptr)) return false;
  const locale_t previous = uselocale(c_locale);
  char text[256];
  int length = snprintf(text, sizeof text, format, name, value);
  uselocale(previous);
  if (length < 0) return false;
  if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = static_cast<FLAC__uint32>(length);
  entry.entry = reinterpret_cast<FLAC__byte*>(text);
  return FLAC__metadata_object_vorbiscomment_append_comment(block, entry, true);
}

bool LimitGain(double peak, double limit, double* gain) {
  if (!(peak > 0.0)) return false;  // silence: no gain can make it clip
  const double highest = limit - 20.0 * std::log10(peak);
  if (*gain <= highest) return false;
  // A hair over a step counts as on it, so that a gain that is on the step
  // already is not lowered by a whole step more through rounding.
  *gain = std::floor(highest * 100.0 + 1e-9) / 100.0;
  return true;
}

void ReportLoweredGain(const std::string& who, const char* what, double from, double to,
                       double limit, const char* unit) {
  fflush(stdout);
  if (!who.empty()) Diagnostic("%s: ", who.c_str());
  Diagnostic(
      "WARNING: %s gain lowered from %+.2f dB to %+.2f dB to keep its peak at or under %.2f %s\n",
      what, from, to, limit, unit);
}

namespace {

// The value of the entry when it is "name=value", the name in any letter
// case; null otherwise.
const char* EntryValue(const FLAC__StreamMetadata_VorbisComment_Entry& entry, const char* name) {
  const size_t length = strlen(name);
  const char* text = reinterpret_cast<const char*>(entry.entry);
  if (entry.length <= length || text[length] != '=' || strncasecmp(text, name, length) != 0) {
    return nullptr;
  }
  return text + length + 1;
}

bool HasTags(const char* name, bool r128) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain || ReadChain(chain.get(), name) != ChainRead::kIntact) return false;
  IteratorPtr it(FLAC__metadata_iterator_new());
  if (!it) return false;
  FLAC__metadata_iterator_init(it.get(), chain.get());
  const FLAC__StreamMetadata* block = FindVorbisComment(it.get());
  if (block == nullptr) return false;
  static const char* const kNeeded[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                        "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};
  unsigned found = 0;
  bool in_lufs = false;
  const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
    for (unsigned n = 0; n < 4; ++n) {
      if (EntryValue(entry, kNeeded[n]) != nullptr) found |= 1u << n;
    }
    // Each version writes its own unit: "89.0 dB" for 1.0, "-18.00 LUFS" for 2.0.
    if (const char* value = EntryValue(entry, "REPLAYGAIN_REFERENCE_LOUDNESS")) {
      const size_t length = entry.length - (value - reinterpret_cast<const char*>(entry.entry));
      in_lufs = length >= 4 && strncasecmp(value + length - 4, "LUFS", 4) == 0;
    }
  }
  return found == 0xF && in_lufs == r128;
}

}  // namespace

bool HasReplayGainTags(const std::vector<std::string>& file_names, bool r128) {
  for (const std::string& name : file_names) {
    if (!HasTags(name.c_str(), r128)) return false;
  }
  return !file_names.empty();
}

namespace {

class GainAlbum : public AlbumRun {
 public:
  GainAlbum(const std::vector<std::string>& file_names, const std::vector<FileTimes>* kept_times,
            bool scan_only, const GainRunOptions& run)
      : AlbumRun(file_names, kept_times, scan_only, run) {}
  bool Check() override { return CheckFiles(file_names_, &format_, run_.report); }
  bool Finish() override;

 private:
  bool AnalyzeFiles(unsigned threads, std::string* failure_report) override {
    return AnalyzeAlbum(file_names_, static_cast<int>(format_.sample_rate), threads, &gains_,
                        failure_report);
  }

  StreamFormat format_;
  AlbumGains gains_;
};

bool GainAlbum::Finish() {
  const ReplayGainReport* report = run_.report;
  if (!CheckAnalysis()) return false;
  AlbumGains& gains = gains_;
  const std::vector<std::string>& file_names = file_names_;
  if (run_.clip_limit) {
    // ReplayGain 1.0 knows the sample peak only.
    for (size_t i = 0; i < file_names.size(); ++i) {
      double gain = gains.track_gains[i];
      if (LimitGain(gains.track_peaks[i], *run_.clip_limit, &gain)) {
        if (report != nullptr) report->Focus(i);
        ReportLoweredGain(file_names[i], "track", gains.track_gains[i], gain, *run_.clip_limit,
                          "dBFS");
        gains.track_gains[i] = static_cast<float>(gain);
      }
    }
    double gain = gains.album_gain;
    if (LimitGain(gains.album_peak, *run_.clip_limit, &gain)) {
      if (report != nullptr) report->FocusAlbum();
      ReportLoweredGain(run_.album_name, "album", gains.album_gain, gain, *run_.clip_limit, "dBFS");
      gains.album_gain = static_cast<float>(gain);
    }
  }
  // The values as stored: after any lowering for the clip limit.
  if (report != nullptr) ReportGains(*report, gains);
  return StoreEach(
      nullptr,
      [&](size_t i) {
        printf("%s: %f %f %f %f\n", file_names[i].c_str(), static_cast<double>(gains.album_gain),
               static_cast<double>(gains.album_peak), static_cast<double>(gains.track_gains[i]),
               static_cast<double>(gains.track_peaks[i]));
      },
      [&](size_t i, FLAC__StreamMetadata* block) {
        return UpdateEntries(block, gains.track_gains[i], gains.track_peaks[i], gains.album_gain,
                             gains.album_peak);
      });
}

}  // namespace

std::unique_ptr<AlbumRun> ReplayGainAlbum(const std::vector<std::string>& file_names,
                                          const std::vector<FileTimes>* kept_times, bool scan_only,
                                          const GainRunOptions& run) {
  return std::make_unique<GainAlbum>(file_names, kept_times, scan_only, run);
}

bool AlbumRun::Analyze(unsigned threads) {
  analysed_ = AnalyzeFiles(threads, &analysis_report_);
  return analysed_;
}

bool AlbumRun::StoreEach(const std::function<void(size_t)>& note,
                         const std::function<void(size_t)>& print,
                         const std::function<bool(size_t, FLAC__StreamMetadata*)>& update) const {
  for (size_t i = 0; i < file_names_.size(); ++i) {
    if (run_.report != nullptr) run_.report->Focus(i);
    if (note) note(i);
    if (scan_only_) {
      if (run_.report == nullptr) print(i);
      continue;
    }
    const FileTimes* times = kept_times_ ? &(*kept_times_)[i] : nullptr;
    const auto update_file = [&](FLAC__StreamMetadata* block) { return update(i, block); };
    if (!RewriteReplayGainTags(file_names_[i].c_str(), update_file, times)) return false;
  }
  return true;
}

bool AlbumRun::CheckAnalysis() const {
  // A file that failed the analysis is the album's failure.
  if (run_.report != nullptr) run_.report->FocusAlbum();
  if (analysed_) return true;
  fflush(stdout);
  DiagnosticText(analysis_report_.c_str());
  return false;
}

bool AlbumRun::Run(unsigned threads) {
  if (!Check()) return false;
  Analyze(threads > 0 ? threads : ReplayGainThreadLimit());
  return Finish();
}

bool ApplyReplayGain(const std::vector<std::string>& file_names,
                     const std::vector<FileTimes>* kept_times, bool scan_only,
                     const GainRunOptions& run) {
  return GainAlbum(file_names, kept_times, scan_only, run).Run(run.threads);
}
