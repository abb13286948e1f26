// What every fuzz target shares.
#ifndef TAGSMITH_FUZZ_FUZZ_SUPPORT_H_
#define TAGSMITH_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string>

// A property the target checks: failing it stops the fuzzer with a crash
// report that keeps the input.
inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// A file path in a folder of this process's own, made once; the target
// rewrites the file for every input.
inline std::string MakeTempPath(const char* file_name) {
  char folder[] = "/tmp/tagsmith-fuzz-XXXXXX";
  Require(mkdtemp(folder) != nullptr);
  return std::string(folder) + "/" + file_name;
}

// The whole file, written or read back; any failure stops the fuzzer.
inline void WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  Require(f != nullptr);
  Require(fwrite(data, 1, size, f) == size);
  Require(fclose(f) == 0);
}
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes.data(), bytes.size());
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  Require(f != nullptr);
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

#endif  // TAGSMITH_FUZZ_FUZZ_SUPPORT_H_
