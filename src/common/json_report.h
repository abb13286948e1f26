// The objects that --json writes to standard output, one line each (JSON
// Lines): one per FLAC file of a run, and one per album that ReplayGain
// measures. An operation adds its fields to the report of the file it runs on
// instead of printing; the driver writes the report once the file is done.
// docs/tagsmith-json.schema.json describes every object.
#ifndef TAGSMITH_COMMON_JSON_REPORT_H_
#define TAGSMITH_COMMON_JSON_REPORT_H_

#include <FLAC/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Keeps the fields in the order they were added: "kind" and "file" first.
using Json = nlohmann::ordered_json;

struct FileReport {
  Json object;                        // "kind", "file", "status", then the operations' fields
  std::vector<std::string> messages;  // every diagnostic line about it, without line ends
  bool failed = false;
};

// A report whose object begins with "kind": "file" and the file's name.
FileReport NewFileReport(std::string_view file_name);

// A report whose object begins with "kind": "album", the operation that
// measured it, the folder whose files it is (when not empty: files named one
// by one have none) and the names of its files.
FileReport NewAlbumReport(const char* operation, std::span<const std::string> file_names,
                          std::string_view folder = {});

// Writes the report's object as one line to out: "status" becomes "failed"
// or "ok", and "messages" follows the other fields when there are any; binary
// values (JsonBytes) become base64 strings. The object is left with its
// binary values emptied.
void WriteJsonLine(FileReport& report, FILE* out);

// Text as stored in the file (a tag, a vendor string, a picture description,
// a file name): a string when the bytes are valid UTF-8, else, so that no
// byte is lost or changed, an object {"base64": "..."} holding them all.
Json JsonText(std::string_view bytes);

// Binary data as a base64 string (the standard alphabet, with "=" padding).
std::string Base64(const uint8_t* data, size_t size);

// Bytes as lower-case hex digits, two for each (an MD5 signature, an
// application ID).
std::string Hex(const uint8_t* bytes, size_t count);

// Binary data as a value of the report: the library's binary type, which
// WriteJsonLine writes as a base64 string (as Base64 gives it) straight into
// the line, since a picture of megabytes would take the library several times
// as long to write as a string of its own.
Json JsonBytes(const uint8_t* data, size_t size);

// One Vorbis comment entry as {"name": ..., "value": ...}, split at the first
// "="; an entry without one has the whole entry as its name and a null value.
Json JsonTagEntry(const FLAC__StreamMetadata_VorbisComment_Entry& entry);

// The reports ReplayGain fills: one per file of the album, in order, and the
// album's. Focus says whose report the diagnostics written from then on
// belong to (CaptureDiagnosticsFor), so that a failure is the failing file's.
// The files of a folder's album need not be next to each other among the
// run's reports, so each is pointed to.
struct ReplayGainReport {
  std::vector<FileReport*> files;
  FileReport* album = nullptr;

  void Focus(size_t file_index) const;
  void FocusAlbum() const;
};

// While a capture is installed (one for the run, by the driver), each line
// the diagnostics channel (common/diagnostics.h) writes to standard error is
// also kept in the messages of the report set by CaptureDiagnosticsFor (none:
// kept nowhere).
class DiagnosticsCapture {
 public:
  DiagnosticsCapture();
  ~DiagnosticsCapture();
  DiagnosticsCapture(const DiagnosticsCapture&) = delete;
  DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;
};

// The report that the diagnostics written belong to from now on (null:
// none). A line not finished yet is given to the report it was begun for.
void CaptureDiagnosticsFor(FileReport* report);

// The report CaptureDiagnosticsFor set last, or null.
FileReport* DiagnosticsTarget();

#endif  // TAGSMITH_COMMON_JSON_REPORT_H_
