/*
 * Compiles locales on demand by running localedef, and caches the results at two levels. A map
 * remembers each answer within one process, while the finished folder on disk serves other
 * processes and later runs. A locale appears under its final name only after localedef has ended,
 * so finding its LC_CTYPE file there is enough to reuse it.
 */
#include "support/test_locales.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

std::string Compile(const std::string& source, const std::string& charset) {
  const char* base = getenv("TAGSMITH_TEST_TMP");
  const std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
  const std::string folder = root + "/tagsmith-locales";
  const std::string name = source + "." + charset;
  const std::string locale = folder + "/" + name;
  struct stat st;
  if (stat((locale + "/LC_CTYPE").c_str(), &st) == 0) return folder;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // Test processes run in parallel: compile under a private name, then move
  // it into place in one step (whoever comes second finds it there).
  std::string scratch = folder + "/building-XXXXXX";
  // The scratch folder lies beside the destination, on the same file system, as rename requires.
  if (mkdtemp(scratch.data()) == nullptr) return "";
  const std::string built = scratch + "/" + name;
  std::vector<std::string> args = {"localedef", "-i", source, "-f", charset, built};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // The exit status is not consulted; whether LC_CTYPE exists at the end decides success.
  if (posix_spawnp(&pid, "localedef", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  // When another process got there first, renaming onto its non-empty folder fails; that copy
  // stays and this one goes with scratch.
  rename(built.c_str(), locale.c_str());
  std::filesystem::remove_all(scratch, ignored);
  return stat((locale + "/LC_CTYPE").c_str(), &st) == 0 ? folder : "";
}

}  // namespace

std::string CompiledLocalePath(const std::string& source, const std::string& charset) {
  static std::mutex mutex;
  static std::map<std::string, std::string> compiled;
  // Held during the compilation too, so threads asking for the same locale compile it once.
  std::lock_guard<std::mutex> lock(mutex);
  const std::string key = source + "." + charset;
  auto it = compiled.find(key);
  // A failure is stored as "" and not tried again in this process.
  if (it == compiled.end()) it = compiled.emplace(key, Compile(source, charset)).first;
  return it->second;
}
