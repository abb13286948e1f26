/*
 * Checks and splits tag arguments: NAME=VALUE pairs and comma-separated name lists. ParseFieldSpec
 * has ParseFieldName check what precedes the first "=" and fills the spec only after every check
 * passed, so a failure leaves it unchanged.
 */
#include "common/field_spec.h"

bool ParseFieldName(const std::string& text, const char** violation) {
  // An empty name passes here; ParseFieldSpec rejects it before calling.
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7D || c == '=') {
      *violation = "field name contains invalid character";
      return false;
    }
  }
  return true;
}

bool ParseFieldSpec(const std::string& text, FieldSpec* spec, const char** violation) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    *violation = "field contains no '=' character";
    return false;
  }
  if (equals == 0) {
    *violation = "field name is empty";
    return false;
  }
  if (!ParseFieldName(text.substr(0, equals), violation)) return false;
  spec->field = text;
  spec->field_name = text.substr(0, equals);
  spec->field_value = text.substr(equals + 1);
  spec->field_value_length = static_cast<uint32_t>(spec->field_value.size());
  return true;
}

std::vector<std::string> SplitNameList(const std::string& list) {
  std::vector<std::string> names;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    // Blanks around a name are not part of it ("TITLE, ARTIST").
    const size_t first = name.find_first_not_of(" \t");
    // For " B " both the first and last non-blank are at 1, so the length is 1 + 1 - 1 = 1.
    name = first == std::string::npos
               ? ""
               : name.substr(first, name.find_last_not_of(" \t") + 1 - first);
    names.push_back(std::move(name));
    // Tested after the push, so "A," gives "A" and "".
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}
