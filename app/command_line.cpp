/*
 * Adapts the shared upload::TParameterReader to Qt strings. The constructor converts the list
 * texts and the file check to std::string once, and Parse converts each argument list in and each
 * result back out field by field.
 */
#include "app/command_line.h"

#include <string>
#include <utility>
#include <vector>

namespace chipfeed::app {

namespace {

std::vector<std::string> Utf8(const QStringList& texts) {
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(texts.size()));
  // toStdString encodes as UTF-8, and QString::fromStdString decodes it again in the other
  // direction.
  for (const QString& text : texts) result.push_back(text.toStdString());
  return result;
}

upload::TParameterReader::TFileExists Utf8FileExists(TCommandLine::TFileExists fileExists) {
  // An empty check stays empty, so the reader is given no file test at all.
  if (!fileExists) return {};
  return [fileExists = std::move(fileExists)](const std::string& path) {
    return fileExists(QString::fromStdString(path));
  };
}

}  // namespace

TCommandLine::TCommandLine(QStringList portItems, QStringList baudItems, TFileExists fileExists)
    : m_reader(Utf8(portItems), Utf8(baudItems), Utf8FileExists(std::move(fileExists))) {}

TCommandLineResult TCommandLine::Parse(const QStringList& parameters) const {
  const upload::TParameterResult read = m_reader.Parse(Utf8(parameters));
  TCommandLineResult result;
  for (const std::string& line : read.LogLines) result.LogLines << QString::fromStdString(line);
  // The file name is copied only when the reader accepted one; otherwise it stays unset.
  if (read.FileName) result.FileName = QString::fromStdString(*read.FileName);
  result.PortIndex = read.PortIndex;
  result.BaudIndex = read.BaudIndex;
  result.TimeoutSeconds = read.TimeoutSeconds;
  result.Failed = read.Failed;
  result.Complete = read.Complete;
  return result;
}

}  // namespace chipfeed::app
