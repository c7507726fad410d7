// chipfeed-bind: appends firmware files to a copy of the Chipfeed executable, or lists
// what an executable carries.

#include "bound/bound_password.h"
#include "bound/container_writer.h"
#include "bound/extract_from_exe.h"
#include "bound/whole_file_writer.h"
#include "cli/program_start.h"
#include "tools/bind/bind_command_line.h"
#include "tools/bind/executable_image.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace chipfeed;

// The exit codes are 0 after help, a listing or a bind, 2 when the command line cannot be parsed,
// and 1 when any later step throws.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr mode_t kPermissionBits = 0777;  // set-user-ID and friends are not carried over

// Only the file's first line is used: "secret\r\n" gives "secret", and an empty file or one that
// starts with a line break gives an empty password.
std::string ReadPasswordFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = bind::ReadWholeFile(path);
  std::string text(bytes.begin(), bytes.end());
  const std::size_t lineEnd = text.find_first_of("\r\n");
  if (lineEnd != std::string::npos) {
    text.resize(lineEnd);
  }
  return text;
}

// Renders one listing column: flags 0x03 with level 6 and encryption read "0x03 (zlib 6,
// encrypted)", and level 0 reads as stored.
std::string DescribeFlags(std::uint8_t flags, std::uint8_t level, bool encrypted) {
  std::string text = level == 0 ? "stored" : "zlib " + std::to_string(level);
  if (encrypted) {
    text += ", encrypted";
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", flags);
  return std::string(hex) + " (" + text + ")";
}

// Errors from loading the entries are not caught here; they reach main and give the failure exit
// code.
int ListEntries(const std::string& path) {
  bound::TExtractFromEXE extractor;
  extractor.SetSourcePath(path);
  extractor.LoadEntries();
  std::printf("%-26s %12s  %s\n", "FLAGS", "SIZE", "NAME");
  for (const bound::TFileEntry& entry : extractor.Entries()) {
    std::printf("%-26s %12ld  %s\n", DescribeFlags(entry.Flags, entry.CompressionLevel, entry.Encrypted).c_str(),
                static_cast<long>(entry.Size), entry.Name.c_str());
  }
  std::printf("%zu %s\n", extractor.Entries().Count(), extractor.Entries().Count() == 1 ? "entry" : "entries");
  return kExitSuccess;
}

int Bind(const bind::TBindCommandLine& line) {
  // The given password wins, then the password file's first line, then the default; every entry
  // that is to be encrypted uses the same password.
  std::string password = bound::DefaultBoundPassword();
  if (line.Password) {
    password = *line.Password;
  } else if (line.PasswordFile) {
    password = ReadPasswordFile(*line.PasswordFile);
  }

  // Any container already at the input's end is cut off here, so the output carries only the new
  // one.
  bind::TExecutableImage image = bind::ReadExecutableImage(line.Input);
  if (image.HadContainer) {
    std::cerr << "chipfeed-bind: " << line.Input << " already carried a container; it is replaced.\n";
  }

  bound::TContainerWriter writer;
  for (const bind::TBindFile& file : line.Files) {
    writer.AddEntry(file.EntryName, bind::ReadWholeFile(file.Path), file.Level, file.Encrypt, password);
  }
  const std::vector<std::uint8_t> container = writer.Build();
  // The container goes right after the executable's own bytes, which is where ReadExecutableImage
  // looks for it.
  image.Bytes.insert(image.Bytes.end(), container.begin(), container.end());
  bound::WriteWholeFile(line.Output, image.Bytes, image.Mode & kPermissionBits);
  std::cout << "Bound " << writer.Count() << (writer.Count() == 1 ? " file" : " files") << " to " << line.Output
            << "\n";
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is reduced to its file name for messages; the fixed name covers an argc of 0.
  const std::string programName = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "chipfeed-bind";
  // Arguments in UTF-8 (the encoding of every path the bound layer takes), and a console that
  // shows the UTF-8 of the entry names it lists.
  const cli::TProgramStart start(argc, argv);
  const std::vector<std::string>& arguments = start.Parameters();
  bind::TBindCommandLine line;
  try {
    // Only a parse error gives the usage exit code and the --help hint; an invalid_argument thrown
    // later is caught below as a failure.
    line = bind::ParseBindCommandLine(arguments);
  } catch (const std::invalid_argument& error) {
    std::cerr << programName << ": " << error.what() << "\nTry '" << programName << " --help'.\n";
    return kExitUsage;
  }

  try {
    switch (line.Action) {
      case bind::TBindAction::Help: std::cout << bind::BindUsageText(programName); return kExitSuccess;
      case bind::TBindAction::List: return ListEntries(line.Input);
      case bind::TBindAction::Bind: return Bind(line);
    }
  } catch (const std::exception& error) {
    std::cerr << programName << ": " << error.what() << "\n";
  }
  return kExitFailure;
}
