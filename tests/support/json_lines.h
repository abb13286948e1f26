// Reading tagsmith's --json output in the tests: the lines parsed with the
// JSON library, each checked against the schema in docs/.
#ifndef TAGSMITH_TESTS_SUPPORT_JSON_LINES_H_
#define TAGSMITH_TESTS_SUPPORT_JSON_LINES_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Every line of out parsed as one JSON object; a line that does not parse
// fails the calling test (and gives a null in its place).
std::vector<nlohmann::json> ParseJsonLines(const std::string& out);

// Why value does not match docs/tagsmith-json.schema.json, every error on a
// line of its own; empty when it does.
std::string SchemaErrors(const nlohmann::json& value);

// The bytes of base64 text (the standard alphabet, "=" padding); fails the
// calling test on any other character.
std::string DecodeBase64(const std::string& text);

// The bytes a text value stands for: the string itself, or the decoded
// "base64" field of an object (text that is not UTF-8).
std::string TextBytes(const nlohmann::json& value);

#endif  // TAGSMITH_TESTS_SUPPORT_JSON_LINES_H_
