#pragma once
// Reads the parameters a development tool passes: file=, com=, baud= and timeout=. The result
// says what to select and what to log; the window and the command-line program apply it.
// Texts are UTF-8.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::upload {

struct TParameterResult {
  // One line per parameter in order, framed by the opening and (when complete) closing line.
  std::vector<std::string> LogLines;
  // Selections to apply; the last accepted parameter of a key wins. A file parameter sets
  // the file even when no such file exists.
  std::optional<std::string> FileName;
  std::optional<int> PortIndex;
  std::optional<int> BaudIndex;
  // The time the whole upload may take, in seconds.
  std::optional<int> TimeoutSeconds;
  // A file, baud, com or timeout parameter was refused.
  bool Failed = false;
  // At least two parameters and none failed: the upload starts by itself.
  bool Complete = false;
};

class TParameterReader {
 public:
  using TFileExists = std::function<bool(const std::string& path)>;

  // `portItems` and `baudItems` are the texts of the Options menu's lists, in order.
  TParameterReader(std::vector<std::string> portItems, std::vector<std::string> baudItems, TFileExists fileExists = {});

  // `parameters` are the program's arguments after its own path, as the shell split them.
  TParameterResult Parse(const std::vector<std::string>& parameters) const;

  // Strips characters of code 0 to 32 from both ends.
  static std::string TrimControls(std::string_view text);
  // Lowers A to Z only; every other character stays as it is.
  static std::string LowerAscii(std::string text);

 private:
  static std::optional<int> FindItem(const std::vector<std::string>& items, const std::string& text);

  std::vector<std::string> m_portItems;
  std::vector<std::string> m_baudItems;
  TFileExists m_fileExists;
};

// The texts of the Options menu's Port and Baud lists, in menu order, and what they select
// when nothing else does.
std::vector<std::string> PortItemTexts();
std::vector<std::string> BaudItemTexts();
inline constexpr int kDefaultPortIndex = 0;  // COM1
inline constexpr int kDefaultBaudIndex = 4;  // 38400

}  // namespace chipfeed::upload
