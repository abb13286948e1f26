// Owning handle for C stdio streams. Never closes the standard streams, so an
// operation given "-" can hold stdin or stdout in the same handle.
#ifndef TAGSMITH_COMMON_FILE_PTR_H_
#define TAGSMITH_COMMON_FILE_PTR_H_

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr && f != stdin && f != stdout && f != stderr) fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

#endif  // TAGSMITH_COMMON_FILE_PTR_H_
