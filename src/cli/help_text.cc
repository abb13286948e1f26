// Placeholder until the help texts land.
#include "cli/help_text.h"

#include <FLAC/format.h>

void PrintBanner(FILE*) {}
void PrintOptionsSection(FILE*) {}
int ShortUsage() { return 0; }
int LongUsage() { return 0; }
void PrintVersion() { printf("tagsmith %s\n", FLAC__VERSION_STRING); }
