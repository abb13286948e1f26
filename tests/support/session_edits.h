// Edits made straight through an edit session, for the tests of the session
// and its journal, which put a file system of their own beneath it.
#ifndef TAGSMITH_TESTS_SUPPORT_SESSION_EDITS_H_
#define TAGSMITH_TESTS_SUPPORT_SESSION_EDITS_H_

#include <functional>
#include <string>

#include "files/file_system.h"

// Opens name in an edit session on fs, sets the first TITLE entry of its
// second block (the VORBIS_COMMENT block of the fixtures) to value and saves
// the chain with padding, calling before_write (if any) just before the save.
// False when any step failed; what the session printed stays on stderr.
bool SetTitleInSession(const std::string& name, FileSystem& fs, const std::string& value,
                       const std::function<void()>& before_write = nullptr);

#endif  // TAGSMITH_TESTS_SUPPORT_SESSION_EDITS_H_
