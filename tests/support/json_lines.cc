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
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(value.is_object()) << "not a JSON object: " << line.substr(0, 200);
    objects.push_back(value.is_discarded() ? nlohmann::json() : std::move(value));
  }
  EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line has no line end";
  return objects;
}

std::string SchemaErrors(const nlohmann::json& value) {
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
