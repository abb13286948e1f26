#ifndef TAGSMITH_CLI_HELP_TEXT_H_
#define TAGSMITH_CLI_HELP_TEXT_H_

#include <cstdio>

void PrintBanner(FILE* out);
void PrintOptionsSection(FILE* out);
// The short help, to standard error, after a rejected command line.
int ShortUsage();
// The long help, to standard output, for --help.
int LongUsage();
// "tagsmith <libFLAC version>\n" to standard output.
void PrintVersion();

#endif  // TAGSMITH_CLI_HELP_TEXT_H_
