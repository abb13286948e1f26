#include "driver/run_list.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/file_kind.h"
#include "driver/folder_walk.h"
#include "files/open_file.h"
#include "formats/ogg_probe.h"

bool ListRunFiles(CommandOptions* options, PassedOver* passed) {
  const std::vector<std::string> arguments = std::move(options->file_names);
  options->file_names.clear();
  options->file_origins.clear();
  std::map<std::pair<dev_t, ino_t>, size_t> first_place;  // index into file_names
  size_t named = 0;                                       // the names of files, repeats included
  const auto add = [&](std::string name, FileOrigin origin, const struct stat* identity) {
    ++named;
    if (identity != nullptr) {
      const auto [at, added] = first_place.emplace(
          std::make_pair(identity->st_dev, identity->st_ino), options->file_names.size());
      if (!added) {
        std::string warning = name + ": WARNING: already in the run as " +
                              options->file_names[at->second] +
                              "; each file is taken once, in its first place";
        fflush(stdout);
        DiagnosticText(warning + "\n");
        if (passed->keep_files) passed->files.push_back({std::move(name), std::move(warning)});
        return;
      }
    }
    options->file_names.push_back(std::move(name));
    options->file_origins.push_back(std::move(origin));
  };
  bool ok = true;
  for (size_t a = 0; a < arguments.size(); ++a) {
    const std::string& argument = arguments[a];
    struct stat st;
    const bool known = stat(argument.c_str(), &st) == 0;
    if (!known || !S_ISDIR(st.st_mode) || argument == "-") {
      // A FIFO, a socket or a device is refused in its turn, unopened.
      FileOrigin origin;
      if (known && argument != "-") origin.refused = NotARegularFileText(st.st_mode);
      add(argument, std::move(origin), known ? &st : nullptr);
      continue;
    }
    std::vector<FoundFile> found;
    if (!WalkFolder(argument, &found, &passed->folder_links)) ok = false;
    for (FoundFile& file : found) {
      // Named by the user it is an error, as any file that is no FLAC; one
      // that a walk meets beside the FLAC files of a library is not.
      if (IsOggFlacName(file.path) && StartsOggWithoutFlac(file.path.c_str())) {
        ++passed->ogg_without_flac;
        if (passed->keep_files) {
          std::string message = file.path + ": passed over: it has no FLAC stream at its start";
          passed->files.push_back({std::move(file.path), std::move(message)});
        }
        continue;
      }
      struct stat identity = {};
      identity.st_dev = file.device;
      identity.st_ino = file.inode;
      add(std::move(file.path), {static_cast<int>(a), std::move(file.folder)}, &identity);
    }
  }
  // A file named twice is taken once, yet the run was given two names: its
  // lines keep the prefix that a run of several names has.
  if (named > 1 && options->prefix_with_filename == FilenamePrefix::kUndecided) {
    options->prefix_with_filename = FilenamePrefix::kYes;
  }
  return ok;
}

void ReportPassedOver(const PassedOver& passed) {
  if (passed.ogg_without_flac == 0 && passed.folder_links == 0) return;
  fflush(stdout);
  if (passed.ogg_without_flac > 0) {
    const bool one = passed.ogg_without_flac == 1;
    Diagnostic("%zu Ogg file%s passed over: %s no FLAC stream at %s start\n",
               passed.ogg_without_flac, one ? "" : "s", one ? "it has" : "they have",
               one ? "its" : "their");
  }
  if (passed.folder_links > 0) {
    const bool one = passed.folder_links == 1;
    Diagnostic("%zu symbolic link%s passed over: a folder walk follows links to files only\n",
               passed.folder_links, one ? " to a folder" : "s to folders");
  }
}
