/*
 * Runs NextOption over hand-written argument vectors and checks the options it returns, the order
 * it leaves the file names in and the exact text on stderr. Scan carries most tests: it builds an
 * argv, loops to the end of the options and returns a ScanResult for comparison. The last two
 * tests call NextOption directly, as they need an empty vector and a state used twice. The scanner
 * reads POSIXLY_CORRECT from the environment at the start of a scan, so the fixture controls that
 * variable around each test.
 */
#include "cli/option_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct ScanResult {
  std::vector<std::string> events;  // "name" or "name=argument" per option, "?" per diagnostic
  std::vector<std::string> files;   // argv[scan_index ..] after the end of the options
  std::string err;
};

// A small table with the shapes that matter: prefixes of one another, an
// exact name that is also a prefix, and options with and without arguments.
// (The scanner reads the name and the argument alone.)
OptionRow Row(const char* name, bool has_argument) {
  return {name, has_argument, nullptr, kNoKind, OneFileRule::kAnyFiles, kNotInHelp};
}
// The order matters to the ambiguity tests: the scanner lists the possibilities in table order,
// and the expected messages spell out that order.
const OptionRow kTable[] = {
    Row("show-tag", true), Row("show-total-samples", false), Row("remove-tag", true),
    Row("remove", false),  Row("remove-all", false),         Row("list", false),
    Row("set-tag", true),  Row("set-tag-from-file", true),
};

// Takes its arguments by value because argv points into these strings and needs writable text. The
// program name goes in before any pointer is taken, since an insertion could move the strings.
ScanResult Scan(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  ScanResult result;
  ScannerState state;
  testing::internal::CaptureStderr();
  // The bound ends the loop even if the scanner stops advancing, so such a fault shows up as wrong
  // events, not as a hang.
  for (int guard = 0; guard < 100; ++guard) {
    int index = -1;
    const int found = NextOption(argc, argv.data(), kTable, &state, &index);
    if (found == kEndOfOptions) break;
    if (found == kBadOption) {
      result.events.push_back("?");
      continue;
    }
    EXPECT_EQ(found, 0);
    std::string event = kTable[index].name;
    // Null and empty differ here: "--list" gives "list", while "--show-tag=" gives "show-tag=".
    if (state.option_argument != nullptr) event += std::string("=") + state.option_argument;
    result.events.push_back(event);
  }
  result.err = testing::internal::GetCapturedStderr();
  // Valid only after kEndOfOptions: that last call moves scan_index back to the first of the file
  // names gathered behind the options.
  for (int i = state.scan_index; i < argc; ++i) result.files.push_back(argv[i]);
  return result;
}

using Strings = std::vector<std::string>;

class OptionScannerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied, because the pointer from getenv need not survive the unsetenv that follows.
    if (const char* value = getenv("POSIXLY_CORRECT")) saved_ = value;
    unsetenv("POSIXLY_CORRECT");
  }
  void TearDown() override {
    if (saved_.has_value()) {
      setenv("POSIXLY_CORRECT", saved_->c_str(), 1);
    } else {
      unsetenv("POSIXLY_CORRECT");
    }
  }
  std::optional<std::string> saved_;
};

// In the third case the first --list is rotated in front of a and b, then "--show-tag X" moves as
// a pair in front of a, b and c, and --remove moves last. The files then start at index 5 of 10.
// An option that needs an argument takes the next element even if it looks like an option, as
// "--show-tag --list" shows.
TEST_F(OptionScannerTest, MovesFileNamesBehindTheOptionsInOrder) {
  const struct {
    Strings args, events, files;
  } kCases[] = {
      {{"a.flac", "--list", "b.flac"}, {"list"}, {"a.flac", "b.flac"}},
      {{"--list", "a.flac", "b.flac"}, {"list"}, {"a.flac", "b.flac"}},
      {{"a", "b", "--list", "c", "--show-tag", "X", "d", "e", "--remove"},
       {"list", "show-tag=X", "remove"},
       {"a", "b", "c", "d", "e"}},
      {{"-", "--list"}, {"list"}, {"-"}},
      {{"--list", "--", "--odd.flac", "-x"}, {"list"}, {"--odd.flac", "-x"}},
      {{"a", "--list", "--", "--odd", "b"}, {"list"}, {"a", "--odd", "b"}},
      {{"a", "--"}, {}, {"a"}},
      {{"--", "--list"}, {}, {"--list"}},
      {{"--show-tag", "--list", "a"}, {"show-tag=--list"}, {"a"}},
      {{"--show-tag=", "a"}, {"show-tag="}, {"a"}},
      {{"--set-tag=A=b=c"}, {"set-tag=A=b=c"}, {}},
      {{}, {}, {}},
  };
  for (const auto& c : kCases) {
    const ScanResult r = Scan(c.args);
    EXPECT_EQ(r.events, c.events) << testing::PrintToString(c.args);
    EXPECT_EQ(r.files, c.files) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "") << testing::PrintToString(c.args);
  }
}

TEST_F(OptionScannerTest, PosixlyCorrectStopsAtTheFirstFileName) {
  setenv("POSIXLY_CORRECT", "", 1);  // set, even empty, is enough
  ScanResult r = Scan({"a.flac", "--list"});
  EXPECT_EQ(r.events, Strings{});
  EXPECT_EQ(r.files, (Strings{"a.flac", "--list"}));

  // The scan ends at a.flac, so the -h behind it is a file name and brings no diagnostic.
  r = Scan({"--list", "a.flac", "--remove", "-h"});
  EXPECT_EQ(r.events, Strings{"list"});
  EXPECT_EQ(r.files, (Strings{"a.flac", "--remove", "-h"}));

  // "--" ends the options in this mode too, and the message says "illegal" where the default mode
  // says "invalid".
  r = Scan({"-h", "--", "--list"});
  EXPECT_EQ(r.events, Strings{"?"});
  EXPECT_EQ(r.files, Strings{"--list"});
  EXPECT_EQ(r.err, "prog: illegal option -- h\n");
}

TEST_F(OptionScannerTest, MatchesAbbreviationsAndExactNames) {
  const struct {
    std::string arg;
    std::string event;
  } kCases[] = {
      {"--remove", "remove"},  // exact, though also a prefix of others
      {"--remove-all", "remove-all"},
      {"--remove-t=X", "remove-tag=X"},
      {"--set-tag=A=1", "set-tag=A=1"},  // not set-tag-from-file
      {"--set-tag-=A=1", "set-tag-from-file=A=1"},
      {"--l", "list"},
      {"--show-ta=X", "show-tag=X"},
  };
  for (const auto& c : kCases) {
    const ScanResult r = Scan({c.arg});
    EXPECT_EQ(r.events, Strings{c.event}) << c.arg;
    EXPECT_EQ(r.err, "") << c.arg;
  }
}

// The messages differ in what they quote: an ambiguous option or a missing argument repeats the
// element as typed, "=x" included, while a refused argument names the full table entry, so "--li="
// is reported as --list. "-hv" yields two events because the scanner stays inside the element
// until its last character.
TEST_F(OptionScannerTest, ReportsEveryBadOptionAndGoesOn) {
  const struct {
    Strings args;
    Strings events;
    std::string err;
    Strings files;
  } kCases[] = {
      {{"--rem", "--list"},
       {"?", "list"},
       "prog: option `--rem' is ambiguous; possibilities: `--remove-tag' `--remove' "
       "`--remove-all'\n",
       {}},
      {{"--rem=x"},
       {"?"},
       "prog: option `--rem=x' is ambiguous; possibilities: `--remove-tag' `--remove' "
       "`--remove-all'\n",
       {}},
      {{"--show-t"},
       {"?"},
       "prog: option `--show-t' is ambiguous; possibilities: `--show-tag' "
       "`--show-total-samples'\n",
       {}},
      {{"--frobnicate=1", "a"}, {"?"}, "prog: unrecognized option `--frobnicate=1'\n", {"a"}},
      {{"--list=yes"}, {"?"}, "prog: option `--list' doesn't allow an argument\n", {}},
      {{"--li="}, {"?"}, "prog: option `--list' doesn't allow an argument\n", {}},
      {{"a", "--show-tag"}, {"?"}, "prog: option `--show-tag' requires an argument\n", {"a"}},
      {{"--show-ta"}, {"?"}, "prog: option `--show-ta' requires an argument\n", {}},
      {{"-h"}, {"?"}, "prog: invalid option -- h\n", {}},
      {{"-hv", "a", "--list"},
       {"?", "?", "list"},
       "prog: invalid option -- h\nprog: invalid option -- v\n",
       {"a"}},
      {{"--frob", "-x", "--list=1"},
       {"?", "?", "?"},
       "prog: unrecognized option `--frob'\n"
       "prog: invalid option -- x\n"
       "prog: option `--list' doesn't allow an argument\n",
       {}},
  };
  for (const auto& c : kCases) {
    const ScanResult r = Scan(c.args);
    EXPECT_EQ(r.events, c.events) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    EXPECT_EQ(r.files, c.files) << testing::PrintToString(c.args);
  }
}

// With argc 0 there is no program name to prefix a message with, so the scan must end before argv
// is read.
TEST_F(OptionScannerTest, EmptyArgumentVectorEndsAtOnce) {
  ScannerState state;
  int index = -1;
  char* argv[] = {nullptr};
  EXPECT_EQ(NextOption(0, argv, kTable, &state, &index), kEndOfOptions);
}

TEST_F(OptionScannerTest, ScanIndexZeroRestarts) {
  std::string a = "prog", b = "x", c = "--list";
  char* argv[] = {a.data(), b.data(), c.data(), nullptr};
  ScannerState state;
  int index = -1;
  EXPECT_EQ(NextOption(3, argv, kTable, &state, &index), 0);
  EXPECT_EQ(NextOption(3, argv, kTable, &state, &index), kEndOfOptions);
  // The first scan reordered argv to prog, --list, x, which leaves x at index 2.
  EXPECT_EQ(state.scan_index, 2);
  // The restart sees the reordered argv, so --list is now found at index 1.
  state.scan_index = 0;
  EXPECT_EQ(NextOption(3, argv, kTable, &state, &index), 0);
  EXPECT_STREQ(kTable[index].name, "list");
}

}  // namespace
