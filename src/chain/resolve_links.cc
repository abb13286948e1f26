/*
 * Resolves only a name that is itself a link; links among its folders stay as given.
 */
#include "chain/resolve_links.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

std::string ResolveLinks(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return name;
  return resolved;
}
