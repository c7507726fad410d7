#include "cli/cli_upload.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/port_map.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_values.h"
#include "app/settings/stored_settings.h"
#include "app/settings_location.h"
#include "cli/cli_loop.h"
#include "port/com_port.h"
#include "port/port_resolver.h"
#include "protocol/protocol.h"
#include "upload/parameter_reader.h"
#include "upload/upload_command.h"

namespace chipfeed::cli {

namespace {

constexpr auto kUsage =
    "Usage: chipfeed-cli file=PATH [com=N] [baud=RATE] [timeout=SECONDS]\n"
    "\n"
    "Resets the target on COMn (DTR), offers the loader's handshake and sends PATH with\n"
    "XModem, as the window's unattended upload does. Every line of the log goes to standard\n"
    "output. A port, baud rate or file not given comes from the settings file:\n"
    "  %s\n"
    "which chipfeed-cli reads but never writes; its Ports section maps COMn to a device.\n"
    "\n"
    "Exit status: 0 after \"Finish code : 0\", 1 for every other ending (a refused\n"
    "parameter, a failure, a cancel, or a request to stop: Ctrl+C, SIGTERM, Ctrl+Break),\n"
    "2 without a file to upload.\n";
constexpr auto kRefused = "A parameter was refused, so no upload starts.";
constexpr auto kUnknownFailure = "An unexpected failure ended the command.";

// Log lines go to standard output one at a time, so a calling tool can follow the upload. A
// reader that went away (a closed pipe, a full disk) must not cost the upload: the copy stops.
class TStdoutLog {
 public:
  void Add(const std::string& line) {
    if (!m_listening) return;
    const std::string out = line + '\n';
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) m_listening = false;
  }

 private:
  bool m_listening = true;
};

// What the window's controls hold, held here instead: nobody can choose a file or answer a
// message, and "closing the window" ends the loop.
class TCliView : public upload::TUploadView {
 public:
  TCliView(upload::TEventLoop& loop, std::string file, int portIndex, std::string baudText)
      : m_loop(loop), m_file(std::move(file)), m_portIndex(portIndex), m_baudText(std::move(baudText)) {}

  std::string SelectedFile() const override { return m_file; }
  void SetSelectedFile(const std::string& path) override { m_file = path; }
  void SelectFile() override {}
  int SelectedPortIndex() const override { return m_portIndex; }
  std::string SelectedBaudText() const override { return m_baudText; }
  void SetCancelVisible(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgressMaximum(int) override {}
  void SetProgressPosition(long) override {}
  void UploadStateChanged(upload::TUploadState) override {}
  void CloseWindow() override { m_loop.Quit(); }
  void CloseWindowLater() override { m_loop.Quit(); }

 private:
  upload::TEventLoop& m_loop;
  std::string m_file;
  int m_portIndex;
  std::string m_baudText;
};

class TLogMessages : public upload::TUploadMessages {
 public:
  explicit TLogMessages(TStdoutLog& log) : m_log(log) {}
  void ShowMessage(const std::string& text) override { m_log.Add(text); }
  bool Unanswerable() const override { return true; }

 private:
  TStdoutLog& m_log;
};

// The window's lists with what the settings file selected in them, or their designed values.
struct TSelection {
  std::optional<std::string> File;
  int PortIndex = upload::kDefaultPortIndex;
  int BaudIndex = upload::kDefaultBaudIndex;
};

TSelection StoredSelection(const app::TSettingsFile& settings, int portCount, int baudCount) {
  // The screen decides only which placement is read, which is not needed here.
  const app::TStoredSettings stored = settings.ReadStored(0, 0);
  TSelection selection;
  if (stored.cboCOM_ItemIndex) selection.PortIndex = app::ListIndexOrNone(*stored.cboCOM_ItemIndex, portCount);
  if (stored.cboBaud_ItemIndex) selection.BaudIndex = app::ListIndexOrNone(*stored.cboBaud_ItemIndex, baudCount);
  if (stored.dlgOpen_FileName && !stored.dlgOpen_FileName->empty()) selection.File = *stored.dlgOpen_FileName;
  return selection;
}

}  // namespace

int RunCli(const std::vector<std::string>& parameters) {
  TStdoutLog log;
  const std::filesystem::path executableFolder = app::ExecutableFolder();
  const std::filesystem::path settingsPath =
      app::SettingsFolder(executableFolder) / std::string(app::kSettingsFileName);
  // The log and the usage are UTF-8, as the console is set to show them; string() would give
  // Windows' ANSI code page, which lacks most of the characters of a user's folder name.
  const std::u8string settingsText8 = settingsPath.u8string();
  const std::string settingsText(settingsText8.begin(), settingsText8.end());

  if (parameters.size() == 1 && (parameters[0] == "--help" || parameters[0] == "-h")) {
    std::printf(kUsage, settingsText.c_str());
    return 0;
  }

  app::TSettingsFile settings;
  const app::TLoadResult loaded = settings.Load(settingsPath);
  const std::vector<std::string> portItems = upload::PortItemTexts();
  const std::vector<std::string> baudItems = upload::BaudItemTexts();
  TSelection selection =
      StoredSelection(settings, static_cast<int>(portItems.size()), static_cast<int>(baudItems.size()));

  const upload::TParameterReader reader(portItems, baudItems);
  const upload::TParameterResult read = reader.Parse(parameters);
  if (read.FileName) selection.File = *read.FileName;
  if (read.PortIndex) selection.PortIndex = *read.PortIndex;
  if (read.BaudIndex) selection.BaudIndex = *read.BaudIndex;

  if (parameters.empty() || !selection.File) {
    std::fprintf(stderr, kUsage, settingsText.c_str());
    return kUsageStatus;
  }

  if (settingsPath.parent_path() != executableFolder) log.Add("Settings file : " + settingsText);
  if (!loaded.Message.empty()) log.Add(loaded.Message);
  for (const std::string& line : read.LogLines) log.Add(line);
  if (read.Failed) {
    log.Add(kRefused);
    return 1;
  }

  app::TPortMap portMap;
  portMap.Load(settings);
  port::TPortResolver resolver;
  portMap.Fill(resolver);
  auto comPort = std::make_unique<port::TComPort>();
  comPort->SetResolver(resolver);

  TCliLoop cliLoop;
  upload::TEventLoop& loop = cliLoop.Loop();
  const std::string baudText =
      selection.BaudIndex >= 0 ? baudItems[static_cast<std::size_t>(selection.BaudIndex)] : std::string();
  TCliView view(loop, *selection.File, selection.PortIndex, baudText);
  TLogMessages messages(log);
  upload::TUploadCommand upload(
      view, [&log](const std::string& line) { log.Add(line); }, messages, std::move(comPort), resolver, loop);
  upload.SetUnattended(true);
  if (read.TimeoutSeconds) upload.SetTimeLimit(std::chrono::seconds{*read.TimeoutSeconds});

  protocol::TProtocol& p = upload.Protocol();
  p.OnProtocolNextFile = [&upload](protocol::TProtocol&, protocol::TPassString& fname) {
    upload.ProtocolNextFile(fname);
  };
  p.OnProtocolStatus = [&upload](protocol::TProtocol& cp, std::uint16_t options) {
    upload.ProtocolStatus(options, cp.BytesTransferred());
  };
  p.OnProtocolError = [&upload](protocol::TProtocol&, int code) { upload.ProtocolError(code); };
  p.OnProtocolFinish = [&upload](protocol::TProtocol&, int code) { upload.ProtocolFinish(code); };

  // A stop from outside cancels as the window's Cancel does: the handshake ends at its next
  // pass, a transfer with its finish lines.
  cliLoop.OnStopRequest([&upload] { upload.Cancel(); });

  log.Add("Current selected file : " + *selection.File);
  try {
    upload.Upload();
  } catch (const std::exception& failure) {
    log.Add(failure.what());
  } catch (...) {
    log.Add(kUnknownFailure);
  }
  if (upload.State() == upload::TUploadState::Transferring) loop.Run();
  return upload.ExitStatus();
}

}  // namespace chipfeed::cli
