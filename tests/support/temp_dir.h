// A temporary folder for one test, removed with everything in it when the
// object goes away, also when an assertion failed.
#ifndef TAGSMITH_TESTS_SUPPORT_TEMP_DIR_H_
#define TAGSMITH_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Removes a folder and everything in it, also files and folders a test made
// read-only. Reports nothing.
void RemoveFolder(const std::string& path);

// Whole-file helpers. ReadFile returns "" for a missing file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderContents(const std::string& path);

#endif  // TAGSMITH_TESTS_SUPPORT_TEMP_DIR_H_
