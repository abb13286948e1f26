#include "common/field_spec.h"

bool ParseFieldName(const std::string& text, const char** violation) {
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
  if (!ParseFieldName(text.substr(0, equals), violation)) return false;
  spec->field = text;
  spec->field_name = text.substr(0, equals);
  spec->field_value = text.substr(equals + 1);
  spec->field_value_length = static_cast<uint32_t>(spec->field_value.size());
  return true;
}
