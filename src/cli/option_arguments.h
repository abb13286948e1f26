// Parsers for the texts that options take as arguments. None of them prints:
// each returns a success flag and the option handler reports the failure.
#ifndef TAGSMITH_CLI_OPTION_ARGUMENTS_H_
#define TAGSMITH_CLI_OPTION_ARGUMENTS_H_

#include <cstdint>

#include "common/command_options.h"

// Exactly 32 hexadecimal digits (either case), two per byte, in byte order.
bool ParseMd5sum(const char* text, uint8_t md5sum[16]);

// Reads a length the way strtoul does with base 10 for a 32-bit unsigned long:
// leading blanks and a sign are allowed, reading stops at the first non-digit,
// no digits give 0, and "-" negates modulo 2^32. Fails when the number does not
// fit in 32 bits.
bool ParseStrtoulLength(const char* text, uint32_t* value);

// One seek point item: "X", digits, digits followed by "x", or digits and "."
// followed by "s". On failure *violation names the fault.
bool CheckSeekpointItem(const char* text, const char** violation);

// A comma-separated list of block numbers ("3,1,3"); a number above
// 2147483647 is read as 2147483647. Fails on an empty text or an empty or
// non-numeric piece. *list is replaced.
bool ParseBlockNumberList(const char* text, BlockNumberList* list);

// A comma-separated list of block type names, where "APPLICATION:abcd" and
// "APPLICATION:0x61626364" also give the application ID. Fails as a whole on
// any bad piece. *list is replaced.
bool ParseBlockTypeList(const char* text, BlockTypeList* list);

#endif  // TAGSMITH_CLI_OPTION_ARGUMENTS_H_
