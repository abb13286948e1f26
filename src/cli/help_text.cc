#include "cli/help_text.h"

#include <FLAC/format.h>

#include <iterator>

#include "cli/option_row.h"

namespace {

// The help, piece by piece: the section headings and the lines of each
// option, in the order of the rows (common/option_rows.def). Every piece ends
// with a line end; an option that --help leaves out, or that another
// option's lines name, has none.
struct HelpPiece {
  bool starts_section;
  const char* text;
};

constexpr HelpPiece kPieces[] = {
#define SECTION(heading) {true, heading},
#define OPERATION(kind, name, argument, handler, effect, mode, files, routine, help) {false, help},
#define OPTION(name, argument, handler, kind, files, help) {false, help},
#include "common/option_rows.def"
};

// Prints the pieces of the first `sections` sections.
void PrintSections(FILE* out, size_t sections) {
  size_t started = 0;
  for (const HelpPiece& piece : kPieces) {
    if (piece.starts_section && ++started > sections) return;
    if (piece.text != nullptr) fputs(piece.text, out);
  }
}

}  // namespace

void PrintBanner(FILE* out) {
  static const char kSeparator[] =
      "==============================================================================\n";
  fputs(kSeparator, out);
  fprintf(out, "tagsmith - Command-line FLAC metadata editor version %s\n", FLAC__VERSION_STRING);
  fputs("\n", out);
  fputs(kSeparator, out);
}

void PrintOptionsSection(FILE* out) {
  PrintSections(out, 1);
}

int ShortUsage() {
  PrintBanner(stderr);
  fputs("\n", stderr);
  fputs("This is the short help; for full help use 'tagsmith --help'\n", stderr);
  fputs("\n", stderr);
  PrintOptionsSection(stderr);
  return 0;
}

int LongUsage() {
  PrintBanner(stdout);
  fputs("\n", stdout);
  PrintSections(stdout, std::size(kPieces));
  return 0;
}

void PrintVersion() {
  printf("tagsmith %s\n", FLAC__VERSION_STRING);
}
