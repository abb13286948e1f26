/*
 * Gives each test its own folder under TAGSMITH_TEST_TMP, or /tmp when that is unset or empty, and
 * offers small file helpers. The folder is created by the constructor and removed by the
 * destructor through RemoveFolder, which ignores errors so that cleanup never throws them at the
 * test.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char* base = getenv("TAGSMITH_TEST_TMP");
  std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
  std::filesystem::create_directories(root);
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  std::string pattern = root + "/tagsmith-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  RemoveFolder(path_);
}

std::string TempDir::File(const std::string& name) const {
  return path_ + "/" + name;
}

void RemoveFolder(const std::string& path) {
  std::error_code ignored;
  // Tests make files read-only; give write permission back so removal works.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    // Without nofollow, a symbolic link in the folder would pass the change on to its target,
    // perhaps outside the folder.
    std::filesystem::permissions(
        entry.path(), std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
  }
  std::filesystem::remove_all(path, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> FolderContents(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename());
  }
  // Directory iteration has no defined order; sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}
