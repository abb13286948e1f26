#include "cli/help_text.h"

#include <FLAC/format.h>

#include <iterator>
#include <string>

#include "cli/option_row.h"
#include "common/diagnostics.h"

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

// The pieces of the first `sections` sections.
std::string Sections(size_t sections) {
  std::string text;
  size_t started = 0;
  for (const HelpPiece& piece : kPieces) {
    if (piece.starts_section && ++started > sections) break;
    if (piece.text != nullptr) text += piece.text;
  }
  return text;
}

std::string Banner() {
  static const char kSeparator[] =
      "==============================================================================\n";
  return std::string(kSeparator) + "tagsmith - Command-line FLAC metadata editor version " +
         FLAC__VERSION_STRING + "\n\n" + kSeparator;
}

}  // namespace

void PrintBanner(FILE* out) {
  fputs(Banner().c_str(), out);
}

void PrintOptionsSection(FILE* out) {
  fputs(Sections(1).c_str(), out);
}

int ShortUsage() {
  DiagnosticText(Banner());
  DiagnosticText("\n");
  DiagnosticText("This is the short help; for full help use 'tagsmith --help'\n");
  DiagnosticText("\n");
  DiagnosticText(Sections(1));
  return 0;
}

int LongUsage() {
  PrintBanner(stdout);
  fputs("\n", stdout);
  fputs(Sections(std::size(kPieces)).c_str(), stdout);
  return 0;
}

// A single line without the banner: the program's name, one space, then the version up to the line
// end, so a script can cut it at the space. The version comes from the same libFLAC string as the
// one in the banner, so the two agree within a run. Text added to this line would reach each
// script that reads it.
void PrintVersion() {
  printf("tagsmith %s\n", FLAC__VERSION_STRING);
}
