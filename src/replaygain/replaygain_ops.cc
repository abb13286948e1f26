#include "replaygain/replaygain_ops.h"

#include <FLAC/metadata.h>
#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/c_locale.h"
#include "common/diagnostics.h"
#include "common/file_jobs.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "common/replaygain_tag_names.h"
#include "replaygain/album_analysis.h"
#include "replaygain/gain_filter_table.h"
#include "tags/comment_list.h"

namespace {

// The format of the first file, which the later ones have to match. The zeros stand until
// CheckFiles has read that file.
struct StreamFormat {
  unsigned sample_rate = 0;
  unsigned bits_per_sample = 0;
  unsigned channels = 0;
};

// Every file, as read, must be in one format shared with the first file, and
// analysable; reports the first file that is not and returns its index, or
// SIZE_MAX when all are.
size_t CheckFiles(const std::vector<AlbumFile*>& files, StreamFormat* common,
                  const ReplayGainReport* report) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (report != nullptr) report->Focus(i);
    const char* name = files[i]->name();
    const FLAC__StreamMetadata_StreamInfo& info = files[i]->stream_info();
    if (i == 0) {
      *common = {info.sample_rate, info.bits_per_sample, info.channels};
    } else if (info.sample_rate != common->sample_rate) {
      fflush(stdout);
      Diagnostic("%s: ERROR: sample rate of %u Hz does not match previous files' %u Hz\n", name,
                 info.sample_rate, common->sample_rate);
      return i;
    } else if (info.bits_per_sample != common->bits_per_sample) {
      fflush(stdout);
      Diagnostic("%s: ERROR: resolution of %u bps does not match previous files' %u bps\n", name,
                 info.bits_per_sample, common->bits_per_sample);
      return i;
    } else if (info.channels != common->channels) {
      fflush(stdout);
      Diagnostic("%s: ERROR: # channels (%u) does not match previous files' (%u)\n", name,
                 info.channels, common->channels);
      return i;
    }
    if (!SelectGainFilterSet(static_cast<int>(info.sample_rate))) {
      fflush(stdout);
      Diagnostic("%s: ERROR: sample rate of %u Hz is not supported\n", name, info.sample_rate);
      return i;
    }
    if (info.channels != 1 && info.channels != 2) {
      fflush(stdout);
      Diagnostic("%s: ERROR: # of channels (%u) is not supported, must be 1 or 2\n", name,
                 info.channels);
      return i;
    }
  }
  return SIZE_MAX;
}

// Replaces every ReplayGain entry (names matched in any letter case) by the
// five new ones, which end up after all other entries. The loudness ranges
// that only ReplayGain 2.0 stores would no longer belong to these values.
bool UpdateEntries(FLAC__StreamMetadata* block, float track_gain, float track_peak,
                   float album_gain, float album_peak) {
  constexpr char kGainFormat[] = "%s=%+2.2f dB";
  constexpr char kPeakFormat[] = "%s=%1.8f";
  RemoveReplayGainEntries(block);
  using enum ReplayGainTag;
  return AppendNumericTag(block, "%s=%2.1f dB", ReplayGainTagName(kReference), 89.0f) &&
         AppendNumericTag(block, kGainFormat, ReplayGainTagName(kTrackGain), track_gain) &&
         AppendNumericTag(block, kPeakFormat, ReplayGainTagName(kTrackPeak), track_peak) &&
         AppendNumericTag(block, kGainFormat, ReplayGainTagName(kAlbumGain), album_gain) &&
         AppendNumericTag(block, kPeakFormat, ReplayGainTagName(kAlbumPeak), album_peak);
}

// ReplayGain 1.0 values for a report: the gain in dB, the peak as a ratio
// of full scale, both as the analysis found them, before any rounding.
Json ReportValues(float gain, float peak) {
  Json values;
  values["gain_db"] = static_cast<double>(gain);
  values["peak"] = static_cast<double>(peak);
  return values;
}

// Fills the "replay_gain" object of a file's report, or (without a track)
// of the album's.
void AddGainValues(const AlbumGains& gains, const size_t* track, Json* values) {
  (*values)["version"] = 1;
  if (track != nullptr) {
    (*values)["track"] = ReportValues(gains.track_gains[*track], gains.track_peaks[*track]);
  }
  (*values)["album"] = ReportValues(gains.album_gain, gains.album_peak);
}

}  // namespace

void RemoveReplayGainEntries(FLAC__StreamMetadata* block) {
  // The removal keeps the block's length by what it takes away: start from
  // the true one.
  SetCommentsLength(block);
  for (const char* name : kReplayGainTagNames) RemoveMatchingComments(block, name);
}

// The format must take a string and then a double. "%s=%.2f dB" with REPLAYGAIN_TRACK_GAIN and
// -6.5 gives "REPLAYGAIN_TRACK_GAIN=-6.50 dB", with a decimal point even where the user's locale
// has a comma.
bool AppendNumericTag(FLAC__StreamMetadata* block, const char* format, const char* name,
                      double value) {
  // The "C" locale for this thread alone and for this one call: the
  // process-wide locale stays as it is for every other thread.
  const locale_t c_locale = CLocale();
  // uselocale() with a null locale changes nothing and only returns the current one, so without
  // this test the number would be written in the user's locale.
  if (c_locale == static_cast<locale_t>(nullptr)) return false;
  const locale_t previous = uselocale(c_locale);
  char text[256];
  int length = snprintf(text, sizeof text, format, name, value);
  // Restored before the length is looked at, so that a formatting error also leaves the thread
  // with its own locale.
  uselocale(previous);
  if (length < 0) return false;
  // snprintf returns the length the whole text would need. A result of 300 means that 255
  // characters were written, and the entry must not claim more.
  if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = static_cast<FLAC__uint32>(length);
  entry.entry = reinterpret_cast<FLAC__byte*>(text);
  // The last argument makes libFLAC copy the entry, which is necessary because the text lives on
  // this function's stack.
  return FLAC__metadata_object_vorbiscomment_append_comment(block, entry, true);
}

// Returns true only when it changed *gain. With a peak of 0.5 (-6.02 dB) and a limit of -1, the
// highest gain is 5.0206: a gain of 8 becomes 5.02 and one of 4 stays. Rounding goes downwards for
// negative gains too: a peak of 1.2 allows -2.5836 and gives -2.59. The steps of 0.01 dB match the
// two decimals of the gain tags, so writing the tag does not round the gain back above the limit.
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

// What the file's comment block carries of the version's tags; none for a
// file without one.
StoredGainTags StoredTagsOf(const FLAC__StreamMetadata* block, bool r128) {
  if (block == nullptr) return {};
  const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  std::vector<std::string> entries;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
    entries.emplace_back(reinterpret_cast<const char*>(entry.entry), entry.length);
  }
  return ReadStoredGainTags(entries, r128);
}

}  // namespace

SkipVerdict StoredTagsVerdict(const std::vector<const FLAC__StreamMetadata*>& comment_blocks,
                              bool r128) {
  std::vector<StoredGainTags> files;
  files.reserve(comment_blocks.size());
  for (const FLAC__StreamMetadata* block : comment_blocks)
    files.push_back(StoredTagsOf(block, r128));
  return AlbumSkipVerdict(files);
}

namespace {

class GainAlbum : public AlbumRun {
 public:
  GainAlbum(const std::vector<std::string>& file_names, const std::vector<FileTimes>* kept_times,
            bool scan_only, const GainRunOptions& run)
      : AlbumRun(file_names, kept_times, scan_only, run) {}
  bool Finish() override;

 private:
  size_t CheckFormat() override { return CheckFiles(files_, &format_, run_.report); }
  bool AnalyzeFiles(const std::vector<TrackFile*>& files, unsigned threads,
                    FileJobReport* failure_report) override {
    return AnalyzeAlbum(files, static_cast<int>(format_.sample_rate), threads, &gains_,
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
  AlbumResults().Say(kNoText,
                     [&](Json& object) { AddGainValues(gains, nullptr, &object["replay_gain"]); });
  return StoreEach(
      nullptr,
      [&](size_t i) {
        ResultsOf(i).Say(
            [&](const ResultText& text) {
              if (!scan_only_) return;
              text.Prefix();
              fprintf(text.out, " %f %f %f %f\n", static_cast<double>(gains.album_gain),
                      static_cast<double>(gains.album_peak),
                      static_cast<double>(gains.track_gains[i]),
                      static_cast<double>(gains.track_peaks[i]));
            },
            [&](Json& object) { AddGainValues(gains, &i, &object["replay_gain"]); });
      },
      [&](size_t i, FLAC__StreamMetadata* block) {
        return UpdateEntries(block, gains.track_gains[i], gains.track_peaks[i], gains.album_gain,
                             gains.album_peak);
      });
}

}  // namespace

// The run returned has not started: its caller makes the steps, while ApplyReplayGain below makes
// them all at once.
std::unique_ptr<AlbumRun> ReplayGainAlbum(const std::vector<std::string>& file_names,
                                          const std::vector<FileTimes>* kept_times, bool scan_only,
                                          const GainRunOptions& run) {
  return std::make_unique<GainAlbum>(file_names, kept_times, scan_only, run);
}

AlbumRun::AlbumRun(const std::vector<std::string>& file_names,
                   const std::vector<FileTimes>* kept_times, bool scan_only,
                   const GainRunOptions& run)
    : file_names_(file_names), kept_times_(kept_times), scan_only_(scan_only), run_(run) {
  if (!run.files.empty()) {
    files_ = run.files;
    return;
  }
  FileSystem& fs = run.fs != nullptr ? *run.fs : RealFileSystem();
  owned_.reserve(file_names.size());
  for (const std::string& name : file_names) {
    owned_.push_back(std::make_unique<AlbumFile>(name, fs));
    files_.push_back(owned_.back().get());
  }
}

size_t AlbumRun::FilesToHold() const {
  size_t count = 0;
  for (const AlbumFile* file : files_) count += file->adopted() ? 0 : 1;
  return count;
}

AlbumRun::~AlbumRun() = default;

void AlbumRun::Focus(size_t i) const {
  if (run_.report != nullptr) run_.report->Focus(i);
}

FileResults AlbumRun::ResultsOf(size_t i) const {
  return FileResults(file_names_[i].c_str(), true,
                     run_.report != nullptr ? run_.report->files[i] : nullptr);
}

FileResults AlbumRun::AlbumResults() const {
  return FileResults(run_.album_name.c_str(), false,
                     run_.report != nullptr ? run_.report->album : nullptr);
}

void AlbumRun::MarkFailed(size_t i) const {
  if (run_.report == nullptr) return;
  run_.report->files[i]->failed = true;
  run_.report->album->failed = true;
}

const std::vector<AlbumRun::FileKey>& AlbumRun::Keys() {
  if (keys_.size() == files_.size()) return keys_;
  FileSystem& fs = run_.fs != nullptr ? *run_.fs : RealFileSystem();
  keys_.clear();
  first_of_.clear();
  for (size_t i = 0; i < files_.size(); ++i) {
    struct stat st;
    const bool found = fs.StatAt(AT_FDCWD, files_[i]->name(), &st, 0) == 0;
    keys_.push_back(found ? FileKey(st.st_dev, st.st_ino) : FileKey(0, 0));
    first_of_.push_back(i);
    for (size_t j = 0; found && j < i; ++j) {
      if (keys_[j] == keys_[i]) {
        first_of_[i] = j;
        break;
      }
    }
  }
  return keys_;
}

std::vector<AlbumRun::FileKey> AlbumRun::HeldKeys() const {
  std::vector<FileKey> held;
  for (size_t i = 0; i < files_.size() && i < keys_.size(); ++i) {
    if (files_[i]->held()) held.push_back(keys_[i]);
  }
  return held;
}

bool AlbumRun::Read(bool writes, size_t* hold) {
  Keys();
  read_failed_.assign(files_.size(), 0);
  bool ok = true;
  for (size_t i = 0; i < files_.size(); ++i) {
    Focus(i);
    // A file that is in the album twice is held (and locked) once. One the
    // run's other operations (or an earlier ReplayGain operation) hand on is
    // held already; a kept one stays open after the album, for a later
    // operation.
    const bool adopted = files_[i]->adopted();
    const bool held = !adopted && *hold > 0 && first_of_[i] == i;
    const AlbumFile::ReadOutcome outcome = files_[i]->Read(writes, held, run_.warn_of_id3v2);
    if (outcome != AlbumFile::ReadOutcome::kRead) {
      MarkFailed(i);
      read_failed_[i] = outcome == AlbumFile::ReadOutcome::kUnreadable ? 1 : 2;
      ok = false;
      if (adopted) ++held_;  // its session is closed now
      continue;
    }
    if (held) --*hold;
    if ((held || adopted) && !files_[i]->kept()) ++held_;
  }
  return ok;
}

SkipVerdict AlbumRun::StoredTags(bool r128) const {
  std::vector<const FLAC__StreamMetadata*> blocks;
  blocks.reserve(files_.size());
  for (const AlbumFile* file : files_) blocks.push_back(file->comments());
  return StoredTagsVerdict(blocks, r128);
}

bool AlbumRun::Check() {
  check_failed_ = CheckFormat();
  if (check_failed_ == SIZE_MAX) return true;
  MarkFailed(check_failed_);
  return false;
}

size_t AlbumRun::Close() {
  for (AlbumFile* file : files_) file->Close();
  const size_t held = held_;
  held_ = 0;
  return held;
}

bool AlbumRun::Analyze(unsigned threads) {
  std::vector<TrackFile*> files;
  files.reserve(files_.size());
  for (AlbumFile* file : files_) files.push_back(file);
  analysed_ = AnalyzeFiles(files, threads, &analysis_report_);
  return analysed_;
}

bool AlbumRun::StoreEach(const std::function<void(size_t)>& note,
                         const std::function<void(size_t)>& say,
                         const std::function<bool(size_t, FLAC__StreamMetadata*)>& update) {
  bool ok = true;
  for (size_t i = 0; i < files_.size(); ++i) {
    Focus(i);
    if (note) note(i);
    say(i);
    if (scan_only_) continue;
    if (first_of_[i] != i) {
      // The same file again: its tags are those just written.
      if (run_.report != nullptr && run_.report->files[first_of_[i]]->failed) MarkFailed(i);
      continue;
    }
    const FileTimes* times = kept_times_ ? &(*kept_times_)[i] : nullptr;
    const auto update_file = [&](FLAC__StreamMetadata* block) { return update(i, block); };
    const char* failure = files_[i]->WriteTags(update_file, times);
    // The file is done with: its lock goes.
    files_[i]->Close();
    if (failure == nullptr) continue;
    if (*failure != '\0') {
      fflush(stdout);
      Diagnostic("%s: ERROR: writing tags (%s)\n", files_[i]->name(), failure);
    }
    MarkFailed(i);
    ok = false;
  }
  return ok;
}

bool AlbumRun::CheckAnalysis() {
  if (!analysed_) {
    // The failed file's message, and its failure.
    const size_t failed = analysis_report_.failed_file;
    if (failed < files_.size()) {
      Focus(failed);
      MarkFailed(failed);
    } else if (run_.report != nullptr) {
      run_.report->FocusAlbum();
      run_.report->album->failed = true;
    }
    fflush(stdout);
    DiagnosticText(analysis_report_.text);
    return false;
  }
  if (run_.report != nullptr) run_.report->FocusAlbum();
  return true;
}

bool AlbumRun::Run(unsigned threads, bool writes) {
  size_t hold = SIZE_MAX;
  bool ok = Read(writes, &hold) && Check();
  if (ok) {
    Analyze(threads > 0 ? threads : WorkerThreadLimit());
    ok = Finish();
  }
  Close();
  return ok;
}

bool ApplyReplayGain(const std::vector<std::string>& file_names,
                     const std::vector<FileTimes>* kept_times, bool scan_only,
                     const GainRunOptions& run) {
  return GainAlbum(file_names, kept_times, scan_only, run).Run(run.threads, !scan_only);
}
