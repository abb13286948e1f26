// The one reading of a whole number that a user gives, on the command line or
// in the environment. It does not print: the caller says what was wrong in
// its own words.
#ifndef TAGSMITH_COMMON_UNSIGNED_NUMBER_H_
#define TAGSMITH_COMMON_UNSIGNED_NUMBER_H_

#include <cstdint>

// Plain decimal digits only (no sign, no blank, not empty) that fit in 32 bits.
bool ParseUnsigned(const char* text, uint32_t* value);

// Plain decimal digits only that fit in 64 bits.
bool ParseUnsigned64(const char* text, uint64_t* value);

#endif  // TAGSMITH_COMMON_UNSIGNED_NUMBER_H_
