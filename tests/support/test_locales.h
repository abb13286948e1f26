// Locales for tests that must not depend on what a machine has installed:
// compiled with localedef from the locale sources of Debian's `locales`
// package, once per build, into $TAGSMITH_TEST_TMP/tagsmith-locales.
#ifndef TAGSMITH_TESTS_SUPPORT_TEST_LOCALES_H_
#define TAGSMITH_TESTS_SUPPORT_TEST_LOCALES_H_

#include <string>

// Compiles the locale "<source>.<charset>" (for example "fr_FR",
// "ISO-8859-1") and returns the folder to give as LOCPATH, or "" when
// localedef failed. Safe when tests run in parallel.
std::string CompiledLocalePath(const std::string& source, const std::string& charset);

#endif  // TAGSMITH_TESTS_SUPPORT_TEST_LOCALES_H_
