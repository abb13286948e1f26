/*
 * Turns the program's line-based JSON output into values, validates them against the schema and
 * extracts text as bytes. Malformed input becomes a gtest failure, not an exception, and the
 * helper still returns something.
 */
#include "support/json_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace {

// Parsed once, on first use, and shared by later calls. An unreadable schema file throws from the
// parse.
const valijson::Schema& TheSchema() {
  static const std::unique_ptr<valijson::Schema> schema = [] {
    std::ifstream in(TAGSMITH_SOURCE_DIR "/docs/tagsmith-json.schema.json");
    const nlohmann::json document = nlohmann::json::parse(in);
    auto parsed = std::make_unique<valijson::Schema>();
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    const valijson::adapters::NlohmannJsonAdapter adapter(document);
    parser.populateSchema(adapter, *parsed);
    return parsed;
  }();
  return *schema;
}

}  // namespace

std::vector<nlohmann::json> ParseJsonLines(const std::string& out) {
  std::vector<nlohmann::json> objects;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // The false turns exceptions off; a bad line gives a discarded value, which is_object rejects.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(value.is_object()) << "not a JSON object: " << line.substr(0, 200);
    // The null keeps each result at its line's index.
    objects.push_back(value.is_discarded() ? nlohmann::json() : std::move(value));
  }
  EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line has no line end";
  return objects;
}

std::string SchemaErrors(const nlohmann::json& value) {
  // Strong types keep the string "5" from passing as a number.
  valijson::Validator validator(valijson::Validator::kStrongTypes);
  valijson::ValidationResults results;
  const valijson::adapters::NlohmannJsonAdapter adapter(value);
  if (validator.validate(TheSchema(), adapter, &results)) return "";
  std::string errors;
  valijson::ValidationResults::Error error;
  while (results.popError(error)) {
    for (const std::string& part : error.context) errors += part;
    errors += ": " + error.description + "\n";
  }
  return errors;
}

std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) {
      ADD_FAILURE() << "not base64: " << text.substr(0, 100);
      return bytes;
    }
    // Six bits come in per character and a byte leaves once 8 are held. "TWE=" gives 'M' after W
    // with 4 bits left, then 'a' after E; the last 2 bits are dropped at "=". Old high bits are
    // masked off.
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

std::string TextBytes(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("base64")) return DecodeBase64(value["base64"]);
  ADD_FAILURE() << "not a text value: " << value.dump().substr(0, 100);
  return "";
}
