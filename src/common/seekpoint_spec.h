// The seek point items of add-seekpoint, filled from the command line and by
// the cue sheet import.
#ifndef TAGSMITH_COMMON_SEEKPOINT_SPEC_H_
#define TAGSMITH_COMMON_SEEKPOINT_SPEC_H_

#include <cstddef>
#include <string>

// Seek point items, each followed by ";" (for example "10x;3.5s;").
using SeekpointSpec = std::string;

// Appends text to *string; returns the new length, or 0 (and changes nothing)
// when text is empty.
size_t AppendToString(std::string* string, const std::string& text);

#endif  // TAGSMITH_COMMON_SEEKPOINT_SPEC_H_
