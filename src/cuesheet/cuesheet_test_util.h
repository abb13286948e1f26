// Test helper: a locale whose decimal separator is a comma, for checking that
// cue sheet seconds read the same everywhere.
#ifndef TAGSMITH_CUESHEET_CUESHEET_TEST_UTIL_H_
#define TAGSMITH_CUESHEET_CUESHEET_TEST_UTIL_H_

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string>

// The name of an installed locale (from `locale -a`) whose decimal separator
// is ",", or "" when there is none.
inline std::string FindCommaDecimalLocale() {
  FILE* list = popen("locale -a 2>/dev/null", "r");
  if (list == nullptr) return "";
  std::string found;
  char name[256];
  while (found.empty() && fgets(name, sizeof name, list) != nullptr) {
    name[strcspn(name, "\r\n")] = '\0';
    locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) continue;
    if (strcmp(nl_langinfo_l(RADIXCHAR, locale), ",") == 0) found = name;
    freelocale(locale);
  }
  pclose(list);
  return found;
}

#endif  // TAGSMITH_CUESHEET_CUESHEET_TEST_UTIL_H_
