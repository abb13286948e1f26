// Where a whole-file rewrite puts the new file.
#ifndef TAGSMITH_CHAIN_RESOLVE_LINKS_H_
#define TAGSMITH_CHAIN_RESOLVE_LINKS_H_

#include <string>

// The path of the file a whole-file rewrite replaces, for a name the user
// gave: symbolic links are resolved, so that the rewrite replaces the link's
// target and leaves the link a link. A name that cannot be resolved (a missing
// file) is returned unchanged, so that its failure is reported as usual.
std::string ResolveLinks(const char* name);

#endif  // TAGSMITH_CHAIN_RESOLVE_LINKS_H_
