// The NAME=VALUE argument of a tag, as set-tag and the tag import take it.
#ifndef TAGSMITH_COMMON_FIELD_SPEC_H_
#define TAGSMITH_COMMON_FIELD_SPEC_H_

#include <cstdint>
#include <string>
#include <vector>

// Argument of set-tag: NAME=VALUE split at the first "=".
struct FieldSpec {
  std::string field;       // the whole argument as given
  std::string field_name;  // before the first "="
  uint32_t field_value_length = 0;
  std::string field_value;  // after the first "="; a path when from a file
  bool field_value_from_file = false;
};

// Splits NAME=VALUE at the first "=". On failure *violation names the fault.
bool ParseFieldSpec(const std::string& text, FieldSpec* spec, const char** violation);

// A field name is valid when every byte is in 0x20..0x7D and none is "=".
bool ParseFieldName(const std::string& text, const char** violation);

// The names of a comma-separated list, each without the spaces and TABs
// around it: "A, ,B" gives "A", "" and "B", and "" gives one empty name.
std::vector<std::string> SplitNameList(const std::string& list);

#endif  // TAGSMITH_COMMON_FIELD_SPEC_H_
