/*
 * Parses key=value arguments into a TParameterResult. Each argument is split at its first "=". The
 * key is trimmed of control bytes and lowered, and the value is only trimmed. File, baud, com and
 * timeout values are checked against the injected file test, the menu lists or a digit rule, and
 * each outcome is logged. The indexes found refer to the order of the lists given to the
 * constructor, which PortItemTexts and BaudItemTexts supply in menu order.
 */
#include "upload/parameter_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "upload/file_facts.h"

namespace chipfeed::upload {

namespace {

// Bytes 0 to 32 count as control, so spaces are trimmed too, while UTF-8 bytes above 127 never
// are.
constexpr unsigned char kLastControlCode = 32;
constexpr char kKeyValueSeparator = '=';
// Counted over all arguments, including unsupported keys and ones without "=", since neither of
// them sets Failed.
constexpr std::size_t kParametersForUnattendedStart = 2;
constexpr int kPortCount = 16;

constexpr std::string_view kKeyFile = "file";
constexpr std::string_view kKeyBaud = "baud";
constexpr std::string_view kKeyCom = "com";
constexpr std::string_view kKeyTimeout = "timeout";
// The longest time limit a single-shot timer of milliseconds can hold.
constexpr int kMaxTimeoutSeconds = std::numeric_limits<int>::max() / 1000;
constexpr std::string_view kPortPrefix = "COM";

bool IsControl(char c) { return static_cast<unsigned char>(c) <= kLastControlCode; }

char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A file, or a link to one, as the file dialog would offer it.
bool FileExistsOnDisk(const std::string& path) {
  const TFileFacts facts = LookUpFile(path);
  return facts.Found && facts.Regular;
}

// A positive whole number of seconds written in digits only ("30", not "+30", "3e1" or "30s").
std::optional<int> TimeoutSeconds(const std::string& value) {
  // An empty value, or one with a sign, point, letter or space, is refused before parsing; leading
  // zeros pass, so "030" is 30 s.
  if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // "2147484" passes the digit test and parses, but it exceeds 2147483 (INT_MAX / 1000) and is
  // refused. A value beyond int makes from_chars report an error.
  if (error != std::errc() || end != value.data() + value.size() || seconds <= 0 || seconds > kMaxTimeoutSeconds) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

TParameterReader::TParameterReader(std::vector<std::string> portItems, std::vector<std::string> baudItems,
                                   TFileExists fileExists)
    : m_portItems(std::move(portItems)),
      m_baudItems(std::move(baudItems)),
      m_fileExists(fileExists ? std::move(fileExists) : TFileExists(FileExistsOnDisk)) {}

std::string TParameterReader::TrimControls(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsControl(text[begin])) ++begin;
  while (end > begin && IsControl(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string TParameterReader::LowerAscii(std::string text) {
  for (char& c : text) c = LowerAsciiChar(c);
  return text;
}

// The items are ASCII, so only ASCII letters can match one without regard to case.
std::optional<int> TParameterReader::FindItem(const std::vector<std::string>& items, const std::string& text) {
  // Linear scan; when items repeat, the first index wins.
  const std::string lowered = LowerAscii(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (LowerAscii(items[i]) == lowered) return static_cast<int>(i);
  }
  return std::nullopt;
}

TParameterResult TParameterReader::Parse(const std::vector<std::string>& parameters) const {
  TParameterResult result;
  // With no arguments there are no log lines, nothing is selected and Complete stays false.
  if (parameters.empty()) return result;

  result.LogLines.emplace_back("Command line parameters are passed :");
  for (const std::string& parameter : parameters) {
    // Split at the first "=", so "file=a=b" gives the value "a=b".
    const std::size_t at = parameter.find(kKeyValueSeparator);
    if (at == std::string::npos) {
      // An argument without "=" is logged and skipped without setting Failed.
      result.LogLines.emplace_back("= exepected in command line");
      continue;
    }
    // The key is compared lowered, so "FILE" and "File" both match, while the value keeps its
    // case.
    const std::string key = LowerAscii(TrimControls(std::string_view(parameter).substr(0, at)));
    const std::string value = TrimControls(std::string_view(parameter).substr(at + 1));

    if (key == kKeyFile) {
      result.FileName = value;
      if (m_fileExists(value)) {
        result.LogLines.push_back("File set to : " + value);
      } else {
        result.LogLines.push_back("File not found : " + value);
        result.Failed = true;
      }
    } else if (key == kKeyBaud) {
      // The baud text must match an item whole: "38400" finds index 4 in BaudItemTexts, while
      // "38k4" fails.
      if (const auto index = FindItem(m_baudItems, value)) {
        result.BaudIndex = *index;
        result.LogLines.push_back("Baud set to : " + value);
      } else {
        result.LogLines.push_back("Baudrate not supported : " + value);
        result.Failed = true;
      }
    } else if (key == kKeyCom) {
      // The value is the bare number: "com=3" looks up "COM3" (index 2 in PortItemTexts), but
      // "com=COM3" looks up "COMCOM3" and fails.
      const std::string portName = std::string(kPortPrefix) + value;
      if (const auto index = FindItem(m_portItems, portName)) {
        result.PortIndex = *index;
        result.LogLines.push_back("COM port set to : " + portName);
      } else {
        result.LogLines.push_back("COM port not found : " + portName);
        result.Failed = true;
      }
    } else if (key == kKeyTimeout) {
      if (const auto seconds = TimeoutSeconds(value)) {
        result.TimeoutSeconds = *seconds;
        result.LogLines.push_back("Timeout set to : " + value);
      } else {
        result.LogLines.push_back("Timeout not valid : " + value);
        result.Failed = true;
      }
    } else {
      // Unknown keys are only logged; they neither fail the run nor stop it from being complete.
      result.LogLines.push_back("Unsupported Parameter : " + key);
    }
  }

  // One refused parameter keeps the run from starting by itself, even when the others were good.
  if (!result.Failed && parameters.size() >= kParametersForUnattendedStart) {
    result.Complete = true;
    result.LogLines.emplace_back("Executing Upload");
  }
  return result;
}

std::vector<std::string> PortItemTexts() {
  std::vector<std::string> items;
  for (int n = 1; n <= kPortCount; ++n) items.push_back(std::string(kPortPrefix) + std::to_string(n));
  return items;
}

std::vector<std::string> BaudItemTexts() { return {"2400", "4800", "9600", "19200", "38400", "57600", "115200"}; }

}  // namespace chipfeed::upload
