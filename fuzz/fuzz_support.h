// What every fuzz target shares.
#ifndef TAGSMITH_FUZZ_FUZZ_SUPPORT_H_
#define TAGSMITH_FUZZ_FUZZ_SUPPORT_H_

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

#endif  // TAGSMITH_FUZZ_FUZZ_SUPPORT_H_
