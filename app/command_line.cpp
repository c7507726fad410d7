#include "app/command_line.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <utility>

namespace chipfeed::app {

namespace {

constexpr char16_t kLastControlCode = 32;
constexpr QChar kKeyValueSeparator = u'=';
constexpr int kParametersForUnattendedStart = 2;

constexpr auto kKeyFile = "file";
constexpr auto kKeyBaud = "baud";
constexpr auto kKeyCom = "com";
constexpr auto kKeyTimeout = "timeout";
// The longest time limit a single-shot timer of milliseconds can hold.
constexpr int kMaxTimeoutSeconds = std::numeric_limits<int>::max() / 1000;
constexpr auto kPortPrefix = "COM";

bool IsControl(QChar c) { return c.unicode() <= kLastControlCode; }

bool FileExistsOnDisk(const QString& path) { return QFileInfo(path).isFile(); }

// A positive whole number of seconds written in digits only ("30", not "+30", "3e1" or "30s").
std::optional<int> TimeoutSeconds(const QString& value) {
  if (value.isEmpty() || !std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
    return std::nullopt;
  }
  bool ok = false;
  const int seconds = value.toInt(&ok);
  if (!ok || seconds <= 0 || seconds > kMaxTimeoutSeconds) return std::nullopt;
  return seconds;
}

}  // namespace

TCommandLine::TCommandLine(QStringList portItems, QStringList baudItems, TFileExists fileExists)
    : m_portItems(std::move(portItems)),
      m_baudItems(std::move(baudItems)),
      m_fileExists(fileExists ? std::move(fileExists) : TFileExists(FileExistsOnDisk)) {}

QString TCommandLine::TrimControls(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsControl(text.at(begin))) ++begin;
  while (end > begin && IsControl(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

QString TCommandLine::LowerAscii(QString text) {
  for (QChar& c : text) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() - u'A' + u'a');
  }
  return text;
}

std::optional<int> TCommandLine::FindItem(const QStringList& items, const QString& text) {
  for (int i = 0; i < items.size(); ++i) {
    if (items.at(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  }
  return std::nullopt;
}

TCommandLineResult TCommandLine::Parse(const QStringList& parameters) const {
  TCommandLineResult result;
  if (parameters.isEmpty()) return result;

  result.LogLines << QStringLiteral("Command line parameters are passed :");
  for (const QString& parameter : parameters) {
    const qsizetype at = parameter.indexOf(kKeyValueSeparator);
    if (at < 0) {
      result.LogLines << QStringLiteral("= exepected in command line");
      continue;
    }
    const QString key = LowerAscii(TrimControls(parameter.left(at)));
    const QString value = TrimControls(parameter.mid(at + 1));

    if (key == QLatin1String(kKeyFile)) {
      result.FileName = value;
      if (m_fileExists(value)) {
        result.LogLines << QStringLiteral("File set to : ") + value;
      } else {
        result.LogLines << QStringLiteral("File not found : ") + value;
        result.Failed = true;
      }
    } else if (key == QLatin1String(kKeyBaud)) {
      if (const auto index = FindItem(m_baudItems, value)) {
        result.BaudIndex = *index;
        result.LogLines << QStringLiteral("Baud set to : ") + value;
      } else {
        result.LogLines << QStringLiteral("Baudrate not supported : ") + value;
        result.Failed = true;
      }
    } else if (key == QLatin1String(kKeyCom)) {
      const QString portName = QLatin1String(kPortPrefix) + value;
      if (const auto index = FindItem(m_portItems, portName)) {
        result.PortIndex = *index;
        result.LogLines << QStringLiteral("COM port set to : ") + portName;
      } else {
        result.LogLines << QStringLiteral("COM port not found : ") + portName;
        result.Failed = true;
      }
    } else if (key == QLatin1String(kKeyTimeout)) {
      if (const auto seconds = TimeoutSeconds(value)) {
        result.TimeoutSeconds = *seconds;
        result.LogLines << QStringLiteral("Timeout set to : ") + value;
      } else {
        result.LogLines << QStringLiteral("Timeout not valid : ") + value;
        result.Failed = true;
      }
    } else {
      result.LogLines << QStringLiteral("Unsupported Parameter : ") + key;
    }
  }

  if (!result.Failed && parameters.size() >= kParametersForUnattendedStart) {
    result.Complete = true;
    result.LogLines << QStringLiteral("Executing Upload");
  }
  return result;
}

}  // namespace chipfeed::app
