#include "common/export_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// True when name is an existing file that is the FLAC file itself, also
// through a link or another path.
bool IsSameFile(const char* name, const char* flac_name) {
  struct stat a;
  struct stat b;
  return stat(name, &a) == 0 && stat(flac_name, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

FilePtr Refuse(const char* flac_name, const std::string& name, const char* why) {
  fprintf(stderr, "%s: ERROR: can't open export file %s: %s\n", flac_name, name.c_str(), why);
  return nullptr;
}

}  // namespace

FilePtr OpenExportFile(const char* flac_name, const std::string& name,
                       std::span<const std::string> flac_names) {
  if (name.empty()) {
    fprintf(stderr, "%s: ERROR: empty export file name\n", flac_name);
    return nullptr;
  }
  if (name == "-") return FilePtr(stdout);
  if (IsSameFile(name.c_str(), flac_name)) {
    return Refuse(flac_name, name, "it is the FLAC file itself");
  }
  for (const std::string& other : flac_names) {
    if (IsSameFile(name.c_str(), other.c_str())) {
      return Refuse(flac_name, name, "it is one of the FLAC files being edited");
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
