/*
 * Grows a seek point string in place and turns a failed allocation into a FatalError call.
 */
#include "common/seekpoint_spec.h"

#include <new>

#include "common/fatal_error.h"

size_t AppendToString(std::string* string, const std::string& text) {
  if (text.empty()) return 0;
  try {
    string->append(text);
  } catch (const std::bad_alloc&) {
    FatalError("out of memory growing string");
  }
  return string->size();
}
