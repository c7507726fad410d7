/*
 * Turns the bind tool's arguments into a TBindCommandLine. A cursor walks the arguments: some
 * options set tool-wide values, and the others set entry settings that each later file picks up.
 * The first positional argument is the input, and every later one becomes a bound file. After the
 * walk, --list, an empty argument list and the Bind checks are decided in that order. Every
 * malformed line throws std::invalid_argument.
 */
#include "tools/bind/bind_command_line.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>

namespace chipfeed::bind {

namespace {

// Upper bound for --level; 0 is accepted too.
constexpr int kMaxLevel = 9;

// Accepts "--option value", "--option=value" and "-o value".
class TArgumentCursor {
 public:
  // Holds only a reference, so the argument vector must outlive the cursor, which it does within
  // ParseBindCommandLine.
  explicit TArgumentCursor(const std::vector<std::string>& arguments) : m_arguments(arguments) {}

  bool AtEnd() const noexcept { return m_index >= m_arguments.size(); }
  // There is no bounds check here; callers test AtEnd first.
  const std::string& Next() { return m_arguments[m_index++]; }

  // A value after '=' wins. Otherwise the next argument is taken whole, even one starting with
  // '-', so "-o --help" sets the output to "--help".
  std::string ValueOf(const std::string& option, const std::optional<std::string>& inlineValue) {
    if (inlineValue) {
      return *inlineValue;
    }
    if (AtEnd()) {
      throw std::invalid_argument("option " + option + " needs a value");
    }
    return Next();
  }

 private:
  const std::vector<std::string>& m_arguments;
  std::size_t m_index = 0;
};

// The last part of a UTF-8 path, in UTF-8 (on Windows a path made from a plain std::string
// would take it in the ANSI code page).
std::string FileNameOf(const std::string& path) {
  // Copying the bytes into a u8string keeps the UTF-8 intact; for example, "dir/FIRMWARE.BIN"
  // gives "FIRMWARE.BIN".
  const std::u8string name = std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
  return std::string(name.begin(), name.end());
}

int ParseLevel(const std::string& text) {
  int level = -1;
  // Rejects empty text, a leading '+' or space, and anything after the digits such as "5x". "-1"
  // and "10" parse but fail the range check.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  if (error != std::errc() || end != text.data() + text.size() || level < 0 || level > kMaxLevel) {
    throw std::invalid_argument("compression level must be a number from 0 to 9, not \"" + text + "\"");
  }
  return level;
}

}  // namespace

TBindCommandLine ParseBindCommandLine(const std::vector<std::string>& arguments) {
  TBindCommandLine line;
  TArgumentCursor cursor(arguments);
  // The entry settings stay in force for every following file until changed, while nextName
  // applies to the next file only.
  int level = 0;
  bool encrypt = false;
  std::optional<std::string> nextName;
  std::optional<std::string> listPath;
  std::vector<std::string> positional;
  bool optionsEnded = false;

  const auto addPositional = [&](const std::string& argument) {
    // The first positional argument is the input. Each later one becomes an entry with the
    // settings in force at that point: "in -l 9 a -l 0 b" gives a at level 9 and b at level 0.
    if (positional.empty() && line.Input.empty()) {
      line.Input = argument;
    } else {
      TBindFile file;
      file.Path = argument;
      // nextName is reset below, so the file after this one falls back to its own file name.
      file.EntryName = nextName ? *nextName : FileNameOf(argument);
      file.Level = level;
      file.Encrypt = encrypt;
      line.Files.push_back(std::move(file));
      nextName.reset();
    }
    // Every positional is kept, including the input, so that --list can tell whether any was
    // given.
    positional.push_back(argument);
  };

  while (!cursor.AtEnd()) {
    const std::string argument = cursor.Next();
    // An empty argument, a lone "-" and everything after "--" count as positional.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      addPositional(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string option = argument;
    std::optional<std::string> inlineValue;
    // Only long options split at '='. "-o=x" stays one whole word and ends as an unknown option.
    if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
      option = argument.substr(0, equals);
      inlineValue = argument.substr(equals + 1);
    }

    if (option == "-h" || option == "--help") {
      line.Action = TBindAction::Help;
      // Returns at once, skipping later arguments and every check, so "--help --bogus" still shows
      // help. An unknown option before it throws first, though.
      return line;
    } else if (option == "--list") {
      // Given more than once, the last --list wins.
      listPath = cursor.ValueOf(option, inlineValue);
    } else if (option == "-o" || option == "--output") {
      line.Output = cursor.ValueOf(option, inlineValue);
    } else if (option == "-p" || option == "--password") {
      line.Password = cursor.ValueOf(option, inlineValue);
    } else if (option == "--password-file") {
      line.PasswordFile = cursor.ValueOf(option, inlineValue);
    } else if (option == "-l" || option == "--level") {
      level = ParseLevel(cursor.ValueOf(option, inlineValue));
    } else if (option == "-e" || option == "--encrypt") {
      encrypt = true;
    } else if (option == "-E" || option == "--no-encrypt") {
      encrypt = false;
    } else if (option == "-n" || option == "--name") {
      nextName = cursor.ValueOf(option, inlineValue);
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }

  // --list refuses positionals and -o, but options such as -l or -p are accepted and then ignored.
  if (listPath) {
    if (!positional.empty() || !line.Output.empty()) {
      throw std::invalid_argument("--list takes one executable and nothing else");
    }
    line.Action = TBindAction::List;
    line.Input = *listPath;
    return line;
  }
  // Only a completely empty command line means help. Options without files fall through to the
  // errors below, for example "-e" alone gives "no input executable given".
  if (arguments.empty()) {
    line.Action = TBindAction::Help;
    return line;
  }
  if (line.Input.empty()) {
    throw std::invalid_argument("no input executable given");
  }
  if (line.Output.empty()) {
    throw std::invalid_argument("no output given (-o OUTPUT)");
  }
  if (line.Files.empty()) {
    throw std::invalid_argument("no file to bind given");
  }
  // Reached only when at least one file was bound, so "-o out in -n x" reports that no file was
  // given before it reports the dangling name.
  if (nextName) {
    throw std::invalid_argument("--name " + *nextName + " is not followed by a file");
  }
  if (line.Password && line.PasswordFile) {
    throw std::invalid_argument("give either --password or --password-file, not both");
  }
  line.Action = TBindAction::Bind;
  return line;
}

// Text only; it has to be kept in step by hand with the options ParseBindCommandLine accepts.
std::string BindUsageText(const std::string& programName) {
  return "Usage:\n"
         "  " +
         programName +
         " [OPTIONS] -o OUTPUT INPUT [ENTRY OPTIONS] FILE [[ENTRY OPTIONS] FILE ...]\n"
         "  " +
         programName +
         " --list EXECUTABLE\n"
         "  " +
         programName +
         " --help\n"
         "\n"
         "Copies the executable INPUT to OUTPUT and appends a container holding the FILEs as\n"
         "entries, in the order given. The program sends the FIRST entry when it uploads.\n"
         "OUTPUT is written whole or not at all and gets INPUT's permission bits (without\n"
         "set-user-ID and set-group-ID). OUTPUT may be INPUT itself.\n"
         "If INPUT already carries a container, that container is replaced, not extended.\n"
         "\n"
         "Options:\n"
         "  -o, --output OUTPUT     the bound executable to write\n"
         "  -p, --password TEXT     password for encrypted entries (default: the password this\n"
         "                          program was built with, which the uploader also uses)\n"
         "      --password-file F   read the password from file F (its first line, without the\n"
         "                          line end); keeps it out of the process list\n"
         "      --list EXECUTABLE   show the entries of a bound executable: flags, size, name\n"
         "  -h, --help              show this text\n"
         "\n"
         "Entry options (they apply to every FILE that follows, until changed):\n"
         "  -l, --level N           0 stores the content as it is (default); 1 to 9 compresses\n"
         "                          it with zlib at that level (1 fastest, 9 smallest)\n"
         "  -e, --encrypt           encrypt the content with the password (Blowfish)\n"
         "  -E, --no-encrypt        store the content unencrypted (default)\n"
         "  -n, --name NAME         entry name of the next FILE only (default: the FILE's own\n"
         "                          file name). Names must be plain file names: not empty, not\n"
         "                          \".\" or \"..\", without '/', '\\' or NUL. The uploader\n"
         "                          chooses the EEPROM handshake for names ending in \".EEP\".\n"
         "  --                      everything after it is a file, even if it starts with '-'\n"
         "\n"
         "Options take their value as the next argument or, for long options, after '='.\n"
         "\n"
         "Exit status: 0 success, 1 failure, 2 wrong command line.\n"
         "\n"
         "Example:\n"
         "  " +
         programName + " -o chipfeed-bound chipfeed -l 9 -e FIRMWARE.BIN\n";
}

}  // namespace chipfeed::bind
