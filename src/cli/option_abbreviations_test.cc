// Adding an option must not change what any abbreviation users type today
// means.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/option_scanner.h"
#include "cli/option_table.h"

namespace {

struct KnownPrefix {
  const char* prefix;
  const char* option;  // "" when the prefix is ambiguous
};

const KnownPrefix kKnownPrefixes[] = {
#include "cli/option_abbreviations.inc"
};

// What the program's scanner makes of "--prefix": the option's full name, or
// "" when it rejects the prefix as ambiguous (or unknown).
std::string Resolve(const std::string& prefix) {
  std::string program = "tagsmith", option = "--" + prefix, argument = "value";
  char* argv[] = {program.data(), option.data(), argument.data(), nullptr};
  ScannerState state;
  int index = -1;
  testing::internal::CaptureStderr();
  const int found = NextOption(3, argv, kOptionTable, &state, &index);
  const std::string err = testing::internal::GetCapturedStderr();
  if (found != 0) {
    EXPECT_NE(err.find("is ambiguous"), std::string::npos) << prefix << ": " << err;
    return "";
  }
  return kOptionTable[index].name;
}

TEST(OptionAbbreviationsTest, EveryKnownPrefixKeepsItsMeaning) {
  for (const KnownPrefix& known : kKnownPrefixes) {
    EXPECT_EQ(Resolve(known.prefix), known.option) << "--" << known.prefix;
  }
}

// The record above lists every prefix of every option it knew; an option of
// today that it lacks is new and must have come after it.
TEST(OptionAbbreviationsTest, TheRecordCoversTheOptionsItKnew) {
  std::vector<std::string> known;
  for (const KnownPrefix& entry : kKnownPrefixes) {
    if (entry.option == std::string(entry.prefix)) known.push_back(entry.prefix);
  }
  EXPECT_EQ(known.size(), 56u);
  for (const std::string& name : known) {
    for (size_t length = 1; length <= name.size(); ++length) {
      bool listed = false;
      for (const KnownPrefix& entry : kKnownPrefixes) {
        if (name.substr(0, length) == entry.prefix) listed = true;
      }
      EXPECT_TRUE(listed) << name.substr(0, length);
    }
  }
}

}  // namespace
