// Keeps README.md, docs/*.md and the manual pages true: every example block that a
// document marks as output is run with the built programs, and what each
// command writes to standard output and standard error, as a terminal
// shows the two together, must match what the document shows, byte for
// byte. A command that exits with a status other than 0 must show it: its
// line holds "$?" (as in "ifdprobe x.tif; echo $?").
//
// Markers:
//   README.md, docs/*.md   a line "<!-- output -->", then a ```console
//               block (every ```console block must have one)
//   docs/*.1    a line ".\" output", then an .EX ... .EE block
// Inside a block, a line that starts with "$ " is a command; the lines up to
// the next command are its output. The commands of one block run in order in
// one POSIX shell. README's blocks, and those of docs/*.md, run as README's
// readers run them: in a copy of
// the repository after the set-up (examples/, build/bin/ifdprobe,
// build/bin/ifdflip), each block after README's own command that moves to a
// scratch folder; the copy must be left as it was. A manual page's blocks
// run in a fresh folder that holds the sample files, with both programs on
// PATH.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/limits.h"
#include "dump/json_lines.h"
#include "support/scratch_dir.h"
#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;
using testing_tiff::RunShell;
using testing_tiff::ShellWord;

const std::string kSourceDir = SOURCE_DIR;
const std::string kIfdprobe = IFDPROBE_PATH;
const std::string kIfdflip = IFDFLIP_PATH;
// The suite's command: .ci/run calls it and README shows it as the second
// set-up command.
const std::string kTestCommand =
    "cmake -S . -B build && cmake --build build -j2 && ctest --test-dir build -j2 --output-on-failure";

struct Command {
  std::string line;      // without the "$ "
  std::string expected;  // every output line with its "\n"
};

struct Block {
  std::string where;  // "README.md:123"
  std::vector<Command> commands;
};

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Splits a block's lines into commands and their output.
std::vector<Command> ParseCommands(const std::vector<std::string>& lines, const std::string& where) {
  std::vector<Command> commands;
  for (const std::string& line : lines) {
    if (StartsWith(line, "$ ")) {
      commands.push_back({line.substr(2), ""});
    } else if (commands.empty()) {
      ADD_FAILURE() << where << ": output before the first \"$ \" command: " << line;
    } else {
      commands.back().expected += line + "\n";
    }
  }
  if (commands.empty()) ADD_FAILURE() << where << ": a marked block holds no command";
  return commands;
}

std::vector<Block> MarkdownBlocks(const std::string& name) {
  const std::vector<std::string> lines = ReadLines(kSourceDir + "/" + name);
  std::vector<Block> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    // An example with output that no marker hands to the test would go
    // stale unseen.
    if (lines[i] == "```console") {
      size_t before = i;
      while (before > 0 && lines[before - 1].empty()) --before;
      if (before == 0 || !StartsWith(lines[before - 1], "<!-- output")) {
        ADD_FAILURE() << name << ":" << i + 1 << ": a ```console block without an output marker";
      }
    }
    if (!StartsWith(lines[i], "<!-- output")) continue;
    const std::string where = name + ":" + std::to_string(i + 1);
    size_t open = i + 1;
    while (open < lines.size() && lines[open].empty()) ++open;
    if (open >= lines.size() || lines[open] != "```console") {
      ADD_FAILURE() << where << ": the marker is not followed by a ```console block";
      continue;
    }
    std::vector<std::string> body;
    size_t close = open + 1;
    for (; close < lines.size() && lines[close] != "```"; ++close) body.push_back(lines[close]);
    if (close >= lines.size()) ADD_FAILURE() << where << ": the block is not closed";
    blocks.push_back({where, ParseCommands(body, where)});
    i = close;
  }
  return blocks;
}

// The text that a line of a no-fill roff block stands for. Only the escapes
// that the pages use are known; any other one fails the test rather than be
// compared wrongly.
std::string Unroff(const std::string& line, const std::string& where) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      text += line[i];
      continue;
    }
    const std::string rest = line.substr(i + 1);
    if (StartsWith(rest, "-")) {
      text += '-';
      i += 1;
    } else if (StartsWith(rest, "e")) {
      text += '\\';
      i += 1;
    } else if (StartsWith(rest, "&")) {
      i += 1;
    } else if (StartsWith(rest, "(aq")) {
      text += '\'';
      i += 3;
    } else if (StartsWith(rest, "(dq")) {
      text += '"';
      i += 3;
    } else {
      ADD_FAILURE() << where << ": unknown escape in " << line;
      return text;
    }
  }
  return text;
}

std::vector<Block> RoffBlocks(const std::string& name) {
  const std::vector<std::string> lines = ReadLines(kSourceDir + "/" + name);
  std::vector<Block> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != ".\\\" output") continue;
    const std::string where = name + ":" + std::to_string(i + 1);
    size_t open = i + 1;
    // Only layout requests may come between the marker and the block.
    while (open < lines.size() && (lines[open] == ".PP" || StartsWith(lines[open], ".in"))) ++open;
    if (open >= lines.size() || lines[open] != ".EX") {
      ADD_FAILURE() << where << ": the marker is not followed by an .EX block";
      continue;
    }
    std::vector<std::string> body;
    size_t close = open + 1;
    for (; close < lines.size() && lines[close] != ".EE"; ++close) {
      if (StartsWith(lines[close], ".")) ADD_FAILURE() << where << ": a request inside the block: " << lines[close];
      body.push_back(Unroff(lines[close], where));
    }
    if (close >= lines.size()) ADD_FAILURE() << where << ": the block is not closed";
    blocks.push_back({where, ParseCommands(body, where)});
    i = close;
  }
  return blocks;
}

// Printed by the shell before command i; no output of the programs holds
// the control character 036 (record separator).
std::string Mark(size_t i) { return "\036<" + std::to_string(i) + ">"; }

// The one command that README gives for moving to a scratch folder before
// its examples: the ```sh block after the line "<!-- scratch folder ...".
std::string ReadmeScratchCommand() {
  const std::vector<std::string> lines = ReadLines(kSourceDir + "/README.md");
  for (size_t i = 0; i + 3 < lines.size(); ++i) {
    if (StartsWith(lines[i], "<!-- scratch folder") && lines[i + 1] == "```sh" && lines[i + 3] == "```") {
      return lines[i + 2];
    }
  }
  ADD_FAILURE() << "README.md gives no scratch-folder command";
  return "exit 97";
}

// Every path under dir, symbolic links not followed.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    paths.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Where a block's commands run.
class Workspace {
 public:
  enum Kind { kReadme, kManualPage };

  explicit Workspace(Kind kind) : kind_(kind) {
    const fs::path root = dir_.Path("");
    const fs::path repo = root / "repo";
    for (const auto& entry : fs::directory_iterator(kSourceDir + "/examples")) {
      if (entry.path().extension() != ".tif") continue;
      fs::create_directories(repo / "examples");
      // Writable, as in a checkout, even where the source tree is not:
      // the examples copy them and change the copies.
      for (const fs::path& copy : {repo / "examples" / entry.path().filename(), root / entry.path().filename()}) {
        fs::copy_file(entry.path(), copy);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      }
    }
    fs::create_directories(repo / "build/bin");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "tmp");
    fs::create_symlink(kIfdprobe, repo / "build/bin/ifdprobe");
    fs::create_symlink(kIfdflip, repo / "build/bin/ifdflip");
    fs::create_symlink(kIfdprobe, root / "bin/ifdprobe");
    fs::create_symlink(kIfdflip, root / "bin/ifdflip");
    repoBefore_ = Tree(repo);
  }

  struct Outcome {
    std::string output;  // standard output and standard error, in order
    int status;          // -1 when the shell stopped before the command ended
  };

  // Runs the block's commands in order in one shell, each with its standard
  // error joined to its standard output (both programs write what they
  // hold for standard output before a line for standard error).
  std::vector<Outcome> Run(const Block& block) const {
    // Scratch folders made by mktemp stay inside the workspace.
    std::string script = "TMPDIR=" + ShellWord(dir_.Path("tmp")) + "; export TMPDIR\n";
    if (kind_ == kReadme) {
      script += "cd " + ShellWord(dir_.Path("repo")) + " || exit 99\n" + ReadmeScratchCommand() + " || exit 98\n";
    } else {
      script += "cd " + ShellWord(dir_.Path("")) + " || exit 99\nPATH=" + ShellWord(dir_.Path("bin")) + ":$PATH\n";
    }
    for (size_t i = 0; i < block.commands.size(); ++i) {
      script += "printf '" + Mark(i) + "'\n{ " + block.commands[i].line + "\n} 2>&1\nprintf '\\036{%d}' \"$?\"\n";
    }
    const std::string scriptPath = dir_.Path("block.sh");
    std::ofstream(scriptPath) << script;
    const std::string all = RunShell("sh " + ShellWord(scriptPath)).text;

    std::vector<Outcome> outputs(block.commands.size(), Outcome{"", -1});
    if (kind_ == kReadme) {
      EXPECT_EQ(Tree(dir_.Path("repo")), repoBefore_) << block.where << ": the examples changed the repository";
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
      const std::string mark = Mark(i);
      const size_t start = all.find(mark);
      if (start == std::string::npos) {
        outputs[i].output = "(the shell stopped before this command)\n";
        continue;
      }
      const size_t from = start + mark.size();
      const size_t end = all.find("\036{", from);
      outputs[i].output = all.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (end != std::string::npos) outputs[i].status = std::atoi(all.c_str() + end + 2);
    }
    return outputs;
  }

 private:
  testing_tiff::ScratchDir dir_;
  Kind kind_;
  std::vector<std::string> repoBefore_;
};

void ExpectBlocksMatch(const std::vector<Block>& blocks, Workspace::Kind kind) {
  for (const Block& block : blocks) {
    Workspace workspace(kind);
    const std::vector<Workspace::Outcome> outcomes = workspace.Run(block);
    ASSERT_EQ(outcomes.size(), block.commands.size()) << block.where;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const Command& command = block.commands[i];
      EXPECT_EQ(outcomes[i].output, command.expected) << block.where << ": output of \"" << command.line << "\"";
      if (command.line.find("$?") == std::string::npos) {
        EXPECT_EQ(outcomes[i].status, 0) << block.where << ": \"" << command.line
                                         << "\" exits with this status, which the document does not show";
      }
    }
  }
}

bool RunsProgram(const std::vector<Block>& blocks, const std::string& program) {
  for (const Block& block : blocks) {
    for (const Command& command : block.commands) {
      if (command.line.find(program) != std::string::npos && !command.expected.empty()) return true;
    }
  }
  return false;
}

TEST(DocumentExamples, ReadmeShowsTheRealOutputOfBothPrograms) {
  const std::vector<Block> blocks = MarkdownBlocks("README.md");
  ASSERT_FALSE(blocks.empty()) << "README.md has no marked output block";
  EXPECT_TRUE(RunsProgram(blocks, "ifdprobe "));
  EXPECT_TRUE(RunsProgram(blocks, "ifdflip "));
  ExpectBlocksMatch(blocks, Workspace::kReadme);
}

// The documents in docs/ that README links to run their examples as
// README's run (from the repository's root, in README's scratch folder).
TEST(DocumentExamples, DocsShowTheRealOutputOfBothPrograms) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSourceDir + "/docs")) {
    if (entry.path().extension() == ".md") names.push_back("docs/" + entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<Block> all;
  for (const std::string& name : names) {
    const std::vector<Block> blocks = MarkdownBlocks(name);
    all.insert(all.end(), blocks.begin(), blocks.end());
  }
  ASSERT_FALSE(all.empty()) << "docs/*.md hold no marked output block";
  EXPECT_TRUE(RunsProgram(all, "ifdprobe "));
  EXPECT_TRUE(RunsProgram(all, "ifdflip "));
  ExpectBlocksMatch(all, Workspace::kReadme);
}

TEST(DocumentExamples, ManualPagesShowTheRealOutputOfTheirProgram) {
  for (const std::string program : {"ifdprobe", "ifdflip"}) {
    const std::vector<Block> blocks = RoffBlocks("docs/" + program + ".1");
    ASSERT_FALSE(blocks.empty()) << program << ".1 has no marked output block";
    EXPECT_TRUE(RunsProgram(blocks, program + " ")) << program << ".1";
    ExpectBlocksMatch(blocks, Workspace::kManualPage);
  }
}

// README opens with exactly two set-up commands: the first builds and shows
// ifdprobe on a sample (its output shown further down), the second is the
// suite's command, the same one that .ci/run calls.
TEST(DocumentExamples, ReadmeSetUpIsTwoCommandsAndTheSecondIsTheCiCommand) {
  const std::vector<std::string> lines = ReadLines(kSourceDir + "/README.md");
  size_t heading = 0;
  while (heading < lines.size() && !StartsWith(lines[heading], "## ")) ++heading;
  ASSERT_LT(heading, lines.size());
  EXPECT_EQ(lines[heading], "## Set-up") << "the first section of README.md";

  std::vector<std::vector<std::string>> commands;
  for (size_t i = heading + 1; i < lines.size() && !StartsWith(lines[i], "## "); ++i) {
    if (lines[i] != "```sh") continue;
    commands.emplace_back();
    for (++i; i < lines.size() && lines[i] != "```"; ++i) commands.back().push_back(lines[i]);
  }
  ASSERT_EQ(commands.size(), 2u) << "set-up command blocks";
  ASSERT_EQ(commands[0].size(), 1u);
  ASSERT_EQ(commands[1].size(), 1u);
  EXPECT_EQ(commands[1][0], kTestCommand);

  // The first command builds only what it runs.
  const std::string build = "cmake -S . -B build && cmake --build build -j2 --target ifdprobe && ";
  ASSERT_TRUE(StartsWith(commands[0][0], build)) << commands[0][0];
  const std::string shown = commands[0][0].substr(build.size());
  bool found = false;
  for (const Block& block : MarkdownBlocks("README.md")) {
    for (const Command& command : block.commands) found = found || command.line == shown;
  }
  EXPECT_TRUE(found) << "no marked block shows the output of \"" << shown << "\"";

  bool ciCallsIt = false;
  for (const std::string& line : ReadLines(kSourceDir + "/.ci/run")) ciCallsIt = ciCallsIt || line == kTestCommand;
  EXPECT_TRUE(ciCallsIt) << ".ci/run does not call the README's test command";
}

// Each manual page names, in its title line, the version that its program's
// --version prints, which is the project's.
TEST(DocumentExamples, ManualPagesNameTheVersionTheProgramsPrint) {
  for (const auto& [program, path] : {std::pair<std::string, std::string>{"ifdprobe", kIfdprobe}, {"ifdflip", kIfdflip}}) {
    const std::vector<std::string> lines = ReadLines(kSourceDir + "/docs/" + program + ".1");
    const auto title = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return StartsWith(l, ".TH "); });
    ASSERT_NE(title, lines.end()) << program << ".1 has no title line";
    EXPECT_NE(title->find(" \"tiff-structure-tools " IFD_PROJECT_VERSION "\" "), std::string::npos) << *title;
    const testing_tiff::ShellResult version = RunShell(ShellWord(path) + " --version");
    EXPECT_EQ(version.text, program + " " IFD_PROJECT_VERSION "\n");
    EXPECT_EQ(version.status, 0);
  }
}

// 262144 as 262,144.
std::string WithCommas(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with every run of blanks and line ends made one blank.
std::string Words(const std::string& text) {
  std::string words;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank) words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  return words;
}

// The limits that the documents state are the ones the programs enforce.
TEST(DocumentExamples, StatedLimitsAreTheProgramsOwn) {
  const std::string block = WithCommas(limits::kMaxBlockBytes);
  const std::string run = WithCommas(limits::kMaxRunBytes);
  const std::string pipe = WithCommas(limits::kMaxPipedInputBytes);
  // README and the documents it links to, where the limits are told.
  std::string documents = ReadAll(kSourceDir + "/README.md");
  for (const auto& entry : fs::directory_iterator(kSourceDir + "/docs")) {
    if (entry.path().extension() == ".md") documents += "\n" + ReadAll(entry.path().string());
  }
  const std::string readme = Words(documents);
  const std::string probe = Words(ReadAll(kSourceDir + "/docs/ifdprobe.1"));
  const std::string flipPage = Words(ReadAll(kSourceDir + "/docs/ifdflip.1"));
  EXPECT_NE(probe.find(block + " bytes"), std::string::npos) << "ifdprobe.1 states another block limit";
  EXPECT_NE(flipPage.find(run + " bytes"), std::string::npos) << "ifdflip.1 states another run limit";
  EXPECT_NE(readme.find(block + " bytes"), std::string::npos) << "README.md and docs/*.md state another block limit";
  EXPECT_NE(readme.find(run + " bytes"), std::string::npos) << "README.md and docs/*.md state another run limit";
  EXPECT_NE(probe.find(pipe + " bytes"), std::string::npos) << "ifdprobe.1 states another pipe limit";
  EXPECT_NE(readme.find(pipe + " bytes"), std::string::npos) << "README.md and docs/*.md state another pipe limit";
  const std::string shown = "at most " + std::to_string(limits::kValueBytesShown) + " bytes";
  EXPECT_NE(probe.find(shown), std::string::npos) << "ifdprobe.1 states another cap on the values shown";
  EXPECT_NE(readme.find(shown), std::string::npos) << "README.md and docs/*.md state another cap on the values shown";
  EXPECT_NE(readme.find(std::to_string(limits::kHeaderSearchEnd >> 30) + " GiB"), std::string::npos)
      << "README.md and docs/*.md state another end of the header search";
  for (const std::string& map : {"at most " + WithCommas(limits::kMapItemsDrawn) + " items",
                                  "at most " + WithCommas(limits::kMapRegionsHeld) + " regions",
                                  "At most " + WithCommas(limits::kMapFindingsShown) + " findings"}) {
    EXPECT_NE(probe.find(map), std::string::npos) << "ifdprobe.1 states another bound of the map than " << map;
  }
  static_assert(kJsonWholeLineBytes % (1 << 20) == 0, "stated in MiB");
  const std::string wholeLine = "line of up to " + std::to_string(kJsonWholeLineBytes >> 20) + " MiB";
  EXPECT_NE(probe.find(wholeLine), std::string::npos) << "ifdprobe.1 states another bound on lines written whole";
  EXPECT_NE(readme.find(wholeLine), std::string::npos) << "README.md and docs/*.md state another bound on lines written whole";
}

// The text that a manual page shows, near enough for finding a message in
// it: comments dropped, the arguments of font macros joined as groff joins
// them, escapes resolved, every run of blanks made one blank.
std::string PageText(const std::string& name) {
  std::string text;
  for (const std::string& line : ReadLines(kSourceDir + "/" + name)) {
    if (StartsWith(line, ".\\\"")) continue;
    if (!StartsWith(line, ".")) {
      text += line + "\n";
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string macro = line.substr(1, space - 1);
    const std::string args = line.substr(space + 1);
    // .B and .I set their arguments with blanks between them; the macros of
    // alternating fonts (.BI, .BR, ...) set them next to one another.
    const bool alternating = macro == "BI" || macro == "IB" || macro == "BR" || macro == "RB" ||
                             macro == "IR" || macro == "RI";
    bool quoted = false;
    for (char c : args) {
      if (c == '"') quoted = !quoted;
      else if (c != ' ' || quoted || !alternating) text += c;
    }
    text += "\n";
  }
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\fB", ""}, {"\\fI", ""}, {"\\fP", ""}, {"\\fR", ""}, {"\\(aq", "'"}, {"\\(lq", "\""},
      {"\\(rq", "\""}, {"\\(em", "-"}, {"\\(bu", "*"}, {"\\-", "-"}, {"\\&", ""}, {"\\e", "\\"}};
  for (const auto& [escape, plain] : kEscapes) {
    for (size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at + plain.size())) {
      text.replace(at, escape.size(), plain);
    }
  }
  return Words(text);
}

// The string literals of the C++ sources in the given folders, outside
// comments, each with the file it comes from. A plain scan: std::regex
// recurses once a character and overflows the stack on whole files.
std::vector<std::pair<std::string, std::string>> Literals(const std::vector<std::string>& folders) {
  std::vector<std::pair<std::string, std::string>> literals;
  for (const std::string& folder : folders) {
    // Folders within the folder too (reverse/plan/, reverse/commit/, reverse/codec/), but
    // not the developers' tools built there, which are not installed and
    // whose lines no user meets.
    for (const auto& entry : fs::recursive_directory_iterator(kSourceDir + "/" + folder)) {
      if (entry.path().extension() != ".cpp") continue;
      const std::string file = fs::relative(entry.path(), kSourceDir).string();
      if (file == "reverse/codec/codec_pieces.cpp") continue;
      const std::string code = ReadAll(entry.path().string());
      for (size_t i = 0; i < code.size(); ++i) {
        if (code.compare(i, 2, "//") == 0) {
          i = code.find('\n', i);
          if (i == std::string::npos) break;
        } else if (code.compare(i, 2, "/*") == 0) {
          i = code.find("*/", i + 2);
          if (i == std::string::npos) break;
          ++i;
        } else if (code[i] == '\'' || code[i] == '"') {
          const char quote = code[i];
          std::string text;
          for (++i; i < code.size() && code[i] != quote; ++i) {
            text += code[i];
            if (code[i] == '\\' && i + 1 < code.size()) text += code[++i];
          }
          if (quote == '"') literals.emplace_back(file, text);
        }
      }
    }
  }
  return literals;
}

// The fixed pieces of a message: the text between its printf conversions
// and line ends, blanks made single and trimmed.
std::vector<std::string> FixedPieces(const std::string& message) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < message.size(); ++i) {
    if (message.compare(i, 2, "\\n") == 0) {
      pieces.emplace_back();
      ++i;
    } else if (message[i] == '%') {
      size_t end = i + 1;
      while (end < message.size() && std::strchr("-+ #0123456789.*l", message[end]) != nullptr) ++end;
      pieces.emplace_back();
      i = end;  // the conversion letter
    } else {
      pieces.back() += message[i];
    }
  }
  std::vector<std::string> fixed;
  for (const std::string& piece : pieces) {
    std::string words = Words(piece);
    while (!words.empty() && words.front() == ' ') words.erase(0, 1);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    if (words.size() >= 4) fixed.push_back(words);  // not ": ", " " and the like
  }
  return fixed;
}

// Every string literal that ends a line of output ("...\n") is a message of
// the program. Each fixed piece of it must appear in the program's manual
// page, so that a user who meets the line finds it explained there; a
// message of the folder both programs share, in the page of one of them
// (each prints the problems of its own reads from the one table).
void ExpectMessagesExplained(const std::vector<std::string>& pages, const std::vector<std::string>& folders) {
  std::vector<std::string> texts;
  for (const std::string& page : pages) texts.push_back(PageText(page));
  int messages = 0;
  for (const auto& [file, literal] : Literals(folders)) {
    if (literal.size() < 2 || literal.compare(literal.size() - 2, 2, "\\n") != 0) continue;
    ++messages;
    for (const std::string& fixed : FixedPieces(literal)) {
      bool explained = false;
      for (const std::string& text : texts) explained = explained || text.find(fixed) != std::string::npos;
      EXPECT_TRUE(explained) << pages.front() << " does not explain \"" << literal << "\" (" << file << "): no \""
                             << fixed << "\"";
    }
  }
  EXPECT_GT(messages, 20) << "too few messages found in the sources of " << pages.front();
}

TEST(DocumentExamples, ManualPagesExplainEveryMessage) {
  ExpectMessagesExplained({"docs/ifdprobe.1"}, {"dump", "info"});
  ExpectMessagesExplained({"docs/ifdprobe.1", "docs/ifdflip.1"}, {"common"});
  ExpectMessagesExplained({"docs/ifdflip.1"}, {"reverse"});
}

}  // namespace
