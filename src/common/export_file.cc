#include "common/export_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/diagnostics.h"

namespace {

// True when the file export_file describes is the FLAC file flac_name, also
// through a link or another path.
bool IsFlacFile(const struct stat& export_file, const char* flac_name) {
  struct stat flac;
  return stat(flac_name, &flac) == 0 && flac.st_dev == export_file.st_dev &&
         flac.st_ino == export_file.st_ino;
}

FilePtr Refuse(const char* flac_name, const std::string& name, const char* why) {
  Diagnostic("%s: ERROR: can't open export file %s: %s\n", flac_name, name.c_str(), why);
  return nullptr;
}

}  // namespace

FilePtr OpenExportFile(const char* flac_name, const std::string& name,
                       std::span<const std::string> flac_names) {
  if (name.empty()) {
    Diagnostic("%s: ERROR: empty export file name\n", flac_name);
    return nullptr;
  }
  // The export file is looked up once, not once for each FLAC file of the
  // run; a name that does not exist yet is none of them.
  struct stat export_file;
  if (stat(name.c_str(), &export_file) == 0) {
    if (IsFlacFile(export_file, flac_name)) {
      return Refuse(flac_name, name, "it is the FLAC file itself");
    }
    for (const std::string& other : flac_names) {
      if (IsFlacFile(export_file, other.c_str())) {
        return Refuse(flac_name, name, "it is one of the FLAC files being edited");
      }
    }
  }
  FilePtr file(fopen(name.c_str(), "w"));
  if (!file) return Refuse(flac_name, name, strerror(errno));
  return file;
}

bool CloseExportFile(FilePtr file) {
  const bool written = fflush(file.get()) == 0 && ferror(file.get()) == 0;
  const int write_errno = errno;
  const bool closed = fclose(file.release()) == 0;
  if (!written) errno = write_errno;
  return written && closed;
}
