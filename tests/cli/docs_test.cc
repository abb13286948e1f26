// The manual page, the shell completions and the installation, checked
// against the program's own option table so that none of them can drift
// from what the program accepts.
#include <FLAC/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

const std::string kSource = TAGSMITH_SOURCE_DIR;
const std::string kManPage = kSource + "/docs/tagsmith.1";
const std::string kBashCompletion = kSource + "/completions/tagsmith.bash";
const std::string kZshCompletion = kSource + "/completions/_tagsmith";
const std::string kBashCompletionLibrary = "/usr/share/bash-completion/bash_completion";

struct ShellResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs `command` with /bin/sh in the folder `cwd` (relative to `dir`, which
// also keeps the captured standard error), in an environment of PATH,
// LC_ALL=C and HOME=`dir` only.
ShellResult RunShell(const std::string& command, const TempDir& dir, const std::string& cwd = ".") {
  const std::string err_path = dir.File(".stderr");
  const std::string line = "cd '" + dir.File(cwd) + "' && env -i PATH=\"$PATH\" LC_ALL=C HOME='" +
                           dir.path() + "' sh -c '" +
                           std::regex_replace(command, std::regex("'"), "'\\''") + "' 2>'" +
                           err_path + "'";
  ShellResult result;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadFile(err_path);
  return result;
}

// Quotes `text` as one word for a shell.
std::string ShellWord(const std::string& text) {
  return "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'";
}

// The distinct lines of the text, in sorted order.
std::set<std::string> LineSet(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return {lines.begin(), lines.end()};
}

// Every option of the table as a user types it: --name, or --name= for an
// option that takes an argument.
std::set<std::string> TableOptions() {
  std::set<std::string> options;
  for (const OptionRow& row : kOptionTable) {
    options.insert(std::string("--") + row.name + (row.has_argument ? "=" : ""));
  }
  return options;
}

// The options that the manual page documents, in page order: the tag line
// of every .TP item that begins with an option, as --name or --name=.
std::vector<std::string> ManualPageOptions() {
  std::vector<std::string> options;
  std::istringstream page(ReadFile(kManPage));
  const std::regex tag(R"(^\.(B|BI|BR) (\\-\\-[a-z0-9\\-]+)(=?))");
  bool after_tp = false;
  for (std::string line; std::getline(page, line);) {
    std::smatch match;
    if (after_tp && std::regex_search(line, match, tag)) {
      options.push_back(std::regex_replace(match[2].str(), std::regex(R"(\\-)"), "-") +
                        match[3].str());
    }
    after_tp = line.rfind(".TP", 0) == 0;
  }
  return options;
}

TEST(DocsTest, ManualPageDocumentsEveryOptionOnce) {
  ASSERT_TRUE(FileExists(kManPage));
  const std::vector<std::string> documented = ManualPageOptions();
  std::set<std::string> once;
  for (const std::string& option : documented) {
    EXPECT_TRUE(once.insert(option).second) << option << " documented twice";
  }
  EXPECT_EQ(once, TableOptions());
}

TEST(DocsTest, HelpNamesEveryOptionMeantForIt) {
  const RunResult help = RunTagsmith({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const OptionRow& row : kOptionTable) {
    const std::regex named("--" + std::string(row.name) + "(?![a-z0-9-])");
    EXPECT_EQ(std::regex_search(help.out, named), row.help != kNotInHelp) << row.name;
  }
}

TEST(DocsTest, ManualPageRendersWithoutWarnings) {
  TempDir dir;
  const ShellResult groff = RunShell("groff -man -Tutf8 -ww -z " + ShellWord(kManPage), dir);
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "");

  const ShellResult mandoc = RunShell("mandoc -Tlint " + ShellWord(kManPage), dir);
  EXPECT_EQ(mandoc.status, 0) << mandoc.err;
  EXPECT_EQ(mandoc.out + mandoc.err, "");

  // What a reader sees: the page as man formats it, at a usual width.
  const ShellResult man = RunShell("MANWIDTH=80 man --warnings -l " + ShellWord(kManPage), dir);
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos);
  EXPECT_NE(man.out.find("--import-picture-from=FILENAME|SPECIFICATION"), std::string::npos);
}

// One completion request: the command line up to the cursor, and what the
// completion function should offer for its last word.
struct CompletionCase {
  std::string line;
  std::set<std::string> offered;
  bool nospace;  // no space is to follow a single match (an "=" or a list)
};

// Splits a command line into words the way bash fills COMP_WORDS: blanks
// separate words, and a run of word-break characters is a word of its own.
std::vector<std::string> CompletionWords(const std::string& line) {
  const std::string breaks = "\"'><=;|&(:";
  std::vector<std::string> words;
  std::string word;
  bool in_breaks = false;
  for (const char c : line) {
    const bool blank = c == ' ' || c == '\t';
    const bool is_break = breaks.find(c) != std::string::npos;
    if (blank || is_break != in_breaks) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    }
    if (!blank) word += c;
    in_breaks = is_break;
  }
  words.push_back(word);  // the word being completed, possibly empty
  return words;
}

// bash complete.bash LIBRARY COMPLETION LINE WORD...: calls the completion
// function as bash itself would for LINE, split into the WORDs, and prints
// what it offered, one per line, followed by "<nospace>" when it asked for no
// trailing space.
const char kBashDriver[] = R"bash(source "$1"
source "$2"
# compopt works only while readline completes; note what it is asked.
nospace=0
compopt() { local a; for a; do [[ $a == nospace ]] && nospace=1; done; return 0; }
COMP_LINE=$3
COMP_POINT=${#COMP_LINE}
shift 3
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_tagsmith tagsmith "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
status=$?
[[ ${#COMPREPLY[@]} -gt 0 ]] && printf '%s\n' "${COMPREPLY[@]}"
[[ $nospace == 1 ]] && echo '<nospace>'
exit $status
)bash";

std::string Complete(const std::string& line, const TempDir& dir) {
  WriteFile(dir.File("complete.bash"), kBashDriver);
  std::string command = "bash --norc --noprofile ../complete.bash " +
                        ShellWord(kBashCompletionLibrary) + " " + ShellWord(kBashCompletion) + " " +
                        ShellWord(line);
  for (const std::string& word : CompletionWords(line)) command += " " + ShellWord(word);
  const ShellResult result = RunShell(command, dir, "work");
  EXPECT_EQ(result.err, "") << line;
  return result.out;
}

// A working folder with a few files of each kind that the completions offer.
class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.File("work").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.File("work/sub").c_str(), 0755), 0);
    for (const char* name :
         {"a.flac", "b.FLAC", "c.ogg", "notes.txt", "cover.jpg", "disc.cue", "--odd.flac"}) {
      WriteFile(dir_.File(std::string("work/") + name), "");
    }
  }
  TempDir dir_;
};

class BashCompletionTest : public CompletionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(kBashCompletionLibrary)) << "bash-completion is not installed";
    CompletionTest::SetUp();
  }
};

TEST_F(BashCompletionTest, OffersEveryOptionOfTheTable) {
  std::set<std::string> offered = LineSet(Complete("tagsmith --", dir_));
  EXPECT_EQ(offered.erase("<nospace>"), 0u);  // many matches: nothing to glue
  EXPECT_EQ(offered, TableOptions());
}

TEST_F(BashCompletionTest, CompletesOptionsAndTheirArguments) {
  const std::set<std::string> all_files = {"a.flac",    "b.FLAC",   "c.ogg",      "notes.txt",
                                           "cover.jpg", "disc.cue", "--odd.flac", "sub"};
  const CompletionCase cases[] = {
      {"tagsmith --set-t", {"--set-tag=", "--set-tag-from-file=", "--set-total-samples="}, true},
      {"tagsmith --show-sa", {"--show-sample-rate"}, false},
      {"tagsmith --remove-all-", {"--remove-all-tags"}, false},
      // FLAC files (also Ogg FLAC, in any letter case) and folders.
      {"tagsmith ", {"a.flac", "b.FLAC", "c.ogg", "--odd.flac", "sub"}, false},
      {"tagsmith --list a", {"a.flac"}, false},
      // After "--" everything is a file name.
      {"tagsmith -- --", {"--odd.flac"}, false},
      // Options that take a file, after "=" or as the next word, also
      // abbreviated.
      {"tagsmith --export-tags-to=", all_files, false},
      {"tagsmith --export-tags-to ", all_files, false},
      {"tagsmith --import-t=", all_files, false},
      {"tagsmith --import-cuesheet-from=", {"disc.cue", "sub"}, false},
      {"tagsmith --import-picture-from=c", {"cover.jpg"}, false},
      {"tagsmith --set-tag-from-file=LYRICS=no", {"notes.txt"}, false},
      {"tagsmith --set-tag-from-file=CUE", {"CUESHEET="}, true},
      // Words and lists.
      {"tagsmith --block-type=STREAMINFO,PA", {"STREAMINFO,PADDING"}, true},
      {"tagsmith --except-block-type=VO", {"VORBIS_COMMENT"}, true},
      {"tagsmith --application-data-format=", {"hexdump", "text"}, false},
      {"tagsmith --data-format=b", {"binary"}, false},
      {"tagsmith --show-tag=REPLAYGAIN_TRACK_",
       {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"},
       false},
      {"tagsmith --set-tag=ARTI", {"ARTIST="}, true},
      // Numbers have nothing to offer, and neither has an option that takes
      // no argument but was given one.
      {"tagsmith --add-padding=", {}, false},
      {"tagsmith --list=", {}, false},
  };
  for (const CompletionCase& c : cases) {
    std::set<std::string> offered = LineSet(Complete(c.line, dir_));
    const bool nospace = offered.erase("<nospace>") == 1;
    EXPECT_EQ(offered, c.offered) << c.line;
    EXPECT_EQ(nospace, c.nospace) << c.line;
  }
}

TEST(ZshCompletionTest, DescribesEveryOptionOfTheTable) {
  TempDir dir;
  const ShellResult syntax = RunShell("zsh -n " + ShellWord(kZshCompletion), dir);
  EXPECT_EQ(syntax.status, 0);
  EXPECT_EQ(syntax.err, "");

  // Every _arguments spec: an optional exclusion list and "*", then --name
  // or --name= and its description in brackets.
  const std::string text = ReadFile(kZshCompletion);
  const std::regex spec(R"((?:^|\s)["'](?:\$\{\w+\}|\([^)]*\))?\*?(--[a-z0-9-]+=?)\[)");
  std::set<std::string> described;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), spec); it != std::sregex_iterator();
       ++it) {
    EXPECT_TRUE(described.insert((*it)[1].str()).second) << (*it)[1].str() << " twice";
  }
  EXPECT_EQ(described, TableOptions());
}

// The zsh completion's `major` and `shorthand` arrays, which keep the two
// kinds of operation apart, name the rows of each kind.
TEST(ZshCompletionTest, GroupsTheOperationsByTheirKind) {
  const std::string text = ReadFile(kZshCompletion);
  auto array = [&](const std::string& name) {
    std::smatch match;
    std::set<std::string> words;
    if (!std::regex_search(text, match, std::regex("local -a " + name + R"(=\(([^)]*)\))"))) {
      ADD_FAILURE() << "no array " << name;
      return words;
    }
    std::istringstream in(match[1].str());
    for (std::string word; in >> word;) words.insert(word);
    return words;
  };
  std::set<std::string> major;
  std::set<std::string> shorthand;
  for (const OptionRow& row : kOptionTable) {
    if (!row.kind) continue;
    (IsMajorKind(*row.kind) ? major : shorthand).insert(std::string("--") + row.name);
  }
  EXPECT_EQ(array("major"), major);
  EXPECT_EQ(array("shorthand"), shorthand);
}

// Types each command line and a tab into one interactive zsh on a
// pseudo-terminal, with the completion system loaded and compadd wrapped so
// that every match is noted, and writes the matches of each line to the out
// file, each list ended by "<end>".
const char kZshDriver[] = R"zsh(zmodload zsh/zpty || exit 2
dir=$1 out=$2
shift 2
zpty z zsh -f -i || exit 2
zpty -w z "PS1=''; fpath=(${(q)dir} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; print -rl -- \$hits >> ${(q)out}; builtin compadd \"\$@\"; }"
zpty -w z "_noted_complete() { _main_complete; print -r -- '<end>' >> ${(q)out}; compstate[insert]=''; compstate[list]=''; }"
zpty -w z "zle -C noted-complete complete-word _noted_complete; bindkey '^I' noted-complete"
zpty -w z "zstyle ':completion:*' completer _complete"
ends() { [[ -f $out ]] && grep -c '^<end>$' $out || print 0; }
done_lines=0
for line in "$@"; do
  zpty -w -n z $'\C-u'"$line"$'\t'
  (( done_lines++ ))
  for i in {1..1000}; do
    (( $(ends) >= done_lines )) && break
    sleep 0.01
  done
done
zpty -d z
(( $(ends) == $# ))
)zsh";

class ZshCompletionDriveTest : public CompletionTest {
 protected:
  // What zsh offers for each of `lines`, in order.
  std::vector<std::set<std::string>> Complete(const std::vector<std::string>& lines) {
    WriteFile(dir_.File("drive.zsh"), kZshDriver);
    const std::string out = dir_.File("matches");
    std::string command =
        "zsh -f ../drive.zsh " + ShellWord(kSource + "/completions") + " " + ShellWord(out);
    for (const std::string& line : lines) command += " " + ShellWord(line);
    const ShellResult result = RunShell(command, dir_, "work");
    EXPECT_EQ(result.status, 0) << "zsh did not complete every line";
    std::vector<std::set<std::string>> matches(1);
    std::istringstream in(ReadFile(out));
    for (std::string match; std::getline(in, match);) {
      if (match == "<end>") {
        matches.emplace_back();
      } else if (!match.empty()) {  // an empty line: a compadd call that matched nothing
        matches.back().insert(match);
      }
    }
    matches.pop_back();
    return matches;
  }
};

TEST_F(ZshCompletionDriveTest, CompletesOptionsFilesAndLists) {
  // zsh adds the "=" itself, after the match.
  std::set<std::string> options;
  for (std::string option : TableOptions()) {
    if (option.back() == '=') option.pop_back();
    options.insert(option);
  }
  options.insert("--odd.flac");  // a file name that looks like an option
  const CompletionCase cases[] = {
      {"tagsmith --", options, false},
      {"tagsmith ", {"a.flac", "b.FLAC", "c.ogg", "--odd.flac", "sub"}, false},
      {"tagsmith --import-cuesheet-from=", {"disc.cue", "sub"}, false},
      {"tagsmith --set-tag-from-file=LYRICS=no", {"notes.txt"}, false},
      {"tagsmith --block-type=PADDING,S", {"SEEKTABLE", "STREAMINFO"}, false},
      {"tagsmith --show-tag=REPLAYGAIN_T",
       {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"},
       false},
      // A major operation leaves no room for another operation.
      {"tagsmith --list --sh", {}, false},
      {"tagsmith --show-md5sum --li", {}, false},
  };
  std::vector<std::string> lines;
  for (const CompletionCase& c : cases) lines.push_back(c.line);
  const std::vector<std::set<std::string>> matches = Complete(lines);
  ASSERT_EQ(matches.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(matches[i], cases[i].offered) << lines[i];
}

// Reads the CMake cache entry `name` of the build that made the binary.
std::string CacheEntry(const std::string& build_dir, const std::string& name) {
  std::istringstream cache(ReadFile(build_dir + "/CMakeCache.txt"));
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
  }
  return "";
}

TEST(InstallTest, PutsEverythingInPlaceAndTheReadmeListsIt) {
  const std::string binary = TAGSMITH_BINARY;
  const std::string build_dir = binary.substr(0, binary.rfind('/'));
  const std::string prefix = CacheEntry(build_dir, "CMAKE_INSTALL_PREFIX");
  ASSERT_FALSE(prefix.empty());
  TempDir dir;
  const std::string destdir = dir.File("root");
  const ShellResult install =
      RunShell("DESTDIR=" + ShellWord(destdir) + " cmake --install " + ShellWord(build_dir), dir);
  ASSERT_EQ(install.status, 0) << install.err;

  const std::string zsh_dir =
      prefix == "/usr" ? "/share/zsh/vendor-completions" : "/share/zsh/site-functions";
  const std::vector<std::string> installed = {
      "/bin/tagsmith",
      "/share/man/man1/tagsmith.1.gz",
      "/share/bash-completion/completions/tagsmith",
      zsh_dir + "/_tagsmith",
      "/share/doc/tagsmith/README.md",
      "/share/doc/tagsmith/LICENSE",
  };
  const ShellResult files =
      RunShell("cd " + ShellWord(destdir + prefix) + " && find . ! -type d | sed 's|^\\.||'", dir);
  EXPECT_EQ(LineSet(files.out), std::set<std::string>(installed.begin(), installed.end()));

  const std::string root = destdir + prefix;
  struct stat info;
  ASSERT_EQ(stat((root + "/bin/tagsmith").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(ReadFile(root + "/share/bash-completion/completions/tagsmith"),
            ReadFile(kBashCompletion));
  EXPECT_EQ(ReadFile(root + zsh_dir + "/_tagsmith"), ReadFile(kZshCompletion));
  const ShellResult page =
      RunShell("gzip -dc " + ShellWord(root + "/share/man/man1/tagsmith.1.gz"), dir);
  EXPECT_EQ(page.out, ReadFile(kManPage));

  const ShellResult version = RunShell(ShellWord(root + "/bin/tagsmith") + " --version", dir);
  EXPECT_EQ(version.out, std::string("tagsmith ") + FLAC__VERSION_STRING + "\n");
  EXPECT_EQ(version.status, 0);

  // The README lists what the Debian package holds, which is this set under
  // /usr (with the zsh function among the packaged vendor completions).
  const std::string readme = ReadFile(kSource + "/README.md");
  for (std::string path : installed) {
    if (path == zsh_dir + "/_tagsmith") path = "/share/zsh/vendor-completions/_tagsmith";
    EXPECT_NE(readme.find("/usr" + path), std::string::npos) << path << " missing in README.md";
  }
}

}  // namespace
