#include "cli/option_scanner.h"

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diagnostics.h"

namespace {

// Diagnostics go through the message catalogue; with no text domain bound
// they come out as written here.
const char* Translate(const char* text) {
  return dcgettext(nullptr, text, LC_MESSAGES);
}

// "-" alone is a file name (standard input), as is anything not starting with "-".
bool IsNonOption(const char* element) {
  return element[0] != '-' || element[1] == '\0';
}

// Moves the options found after the skipped non-options [first, last) in front
// of them, keeping the order within both blocks.
void Exchange(char** argv, ScannerState* s) {
  std::rotate(argv + s->first_nonoption, argv + s->last_nonoption, argv + s->scan_index);
  s->first_nonoption += s->scan_index - s->last_nonoption;
  s->last_nonoption = s->scan_index;
}

void Initialize(ScannerState* s) {
  if (s->scan_index == 0) s->scan_index = 1;
  s->first_nonoption = s->last_nonoption = s->scan_index;
  s->next_char = nullptr;
  s->posixly_correct = getenv("POSIXLY_CORRECT");
  s->require_order = s->posixly_correct != nullptr;
  s->initialized = true;
}

// Moves to the next option element, skipping (and later moving) non-options.
// Returns false at the end of the options.
bool AdvanceToOption(int argc, char** argv, ScannerState* s) {
  s->last_nonoption = std::min(s->last_nonoption, s->scan_index);
  s->first_nonoption = std::min(s->first_nonoption, s->scan_index);
  if (!s->require_order) {
    if (s->first_nonoption != s->last_nonoption && s->last_nonoption != s->scan_index) {
      Exchange(argv, s);
    } else if (s->last_nonoption != s->scan_index) {
      s->first_nonoption = s->scan_index;
    }
    while (s->scan_index < argc && IsNonOption(argv[s->scan_index])) ++s->scan_index;
    s->last_nonoption = s->scan_index;
  }
  if (s->scan_index < argc && strcmp(argv[s->scan_index], "--") == 0) {
    ++s->scan_index;
    if (s->first_nonoption != s->last_nonoption && s->last_nonoption != s->scan_index) {
      Exchange(argv, s);
    } else if (s->first_nonoption == s->last_nonoption) {
      s->first_nonoption = s->scan_index;
    }
    s->last_nonoption = argc;
    s->scan_index = argc;
  }
  if (s->scan_index >= argc) {
    if (s->first_nonoption != s->last_nonoption) s->scan_index = s->first_nonoption;
    return false;
  }
  const char* element = argv[s->scan_index];
  if (IsNonOption(element)) return false;  // only in require-order
  s->next_char = element + (element[1] == '-' ? 2 : 1);
  return true;
}

void SkipRestOfElement(ScannerState* s) {
  s->next_char += strlen(s->next_char);
}

int LongOption(int argc, char** argv, std::span<const OptionRow> table, ScannerState* s,
               int* option_index) {
  const char* element = argv[s->scan_index];
  const char* name = s->next_char;
  const char* name_end = strchrnul(name, '=');
  const size_t length = name_end - name;

  // An exact match wins at once; otherwise the first partial match is taken
  // unless a second one makes the abbreviation ambiguous.
  int found = -1;
  bool exact = false;
  bool ambiguous = false;
  for (size_t i = 0; i < table.size(); ++i) {
    if (strncmp(table[i].name, name, length) != 0) continue;
    if (strlen(table[i].name) == length) {
      found = static_cast<int>(i);
      exact = true;
      break;
    }
    if (found < 0) {
      found = static_cast<int>(i);
    } else {
      ambiguous = true;
    }
  }
  if (ambiguous && !exact) {
    // Every option the abbreviation could stand for, so that the user can
    // pick one.
    Diagnostic(Translate("%s: option `%s' is ambiguous; possibilities:"), argv[0], element);
    for (const OptionRow& row : table) {
      if (strncmp(row.name, name, length) == 0) Diagnostic(" `--%s'", row.name);
    }
    Diagnostic("\n");
    SkipRestOfElement(s);
    ++s->scan_index;
    return kBadOption;
  }
  if (found < 0) {
    Diagnostic(Translate("%s: unrecognized option `--%s'\n"), argv[0], name);
    SkipRestOfElement(s);
    ++s->scan_index;
    return kBadOption;
  }

  ++s->scan_index;
  if (*name_end == '=') {
    if (!table[found].has_argument) {
      Diagnostic(Translate("%s: option `--%s' doesn't allow an argument\n"), argv[0],
                 table[found].name);
      SkipRestOfElement(s);
      return kBadOption;
    }
    s->option_argument = name_end + 1;
  } else if (table[found].has_argument) {
    if (s->scan_index >= argc) {
      Diagnostic(Translate("%s: option `%s' requires an argument\n"), argv[0], element);
      SkipRestOfElement(s);
      return kBadOption;
    }
    s->option_argument = argv[s->scan_index++];
  }
  SkipRestOfElement(s);
  *option_index = found;
  return 0;
}

// There are no short options: every character of "-xy" is reported in turn.
int ShortOption(ScannerState* s, const char* program) {
  const char c = *s->next_char++;
  if (*s->next_char == '\0') ++s->scan_index;
  if (s->posixly_correct != nullptr) {
    Diagnostic(Translate("%s: illegal option -- %c\n"), program, c);
  } else {
    Diagnostic(Translate("%s: invalid option -- %c\n"), program, c);
  }
  return kBadOption;
}

}  // namespace

int NextOption(int argc, char** argv, std::span<const OptionRow> table, ScannerState* state,
               int* option_index) {
  if (argc < 1) return kEndOfOptions;  // not even a program name
  if (state->scan_index == 0 || !state->initialized) Initialize(state);
  state->option_argument = nullptr;
  if (state->next_char == nullptr || *state->next_char == '\0') {
    if (!AdvanceToOption(argc, argv, state)) return kEndOfOptions;
  }
  const char* element = argv[state->scan_index];
  if (element[1] == '-' && state->next_char == element + 2) {
    return LongOption(argc, argv, table, state, option_index);
  }
  return ShortOption(state, argv[0]);
}
