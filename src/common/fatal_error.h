#ifndef TAGSMITH_COMMON_FATAL_ERROR_H_
#define TAGSMITH_COMMON_FATAL_ERROR_H_

// Writes "ERROR: <text>\n" to standard error and ends the program with exit
// status 1. Used for every allocation failure; the text names what was being
// allocated ("out of memory allocating chain").
[[noreturn]] void FatalError(const char* text);

#endif  // TAGSMITH_COMMON_FATAL_ERROR_H_
