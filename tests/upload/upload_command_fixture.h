/*
 * Builds one Upload command per test around parts the test can read back. TRecordingView keeps
 * what the command shows, and TListedMessages keeps the message texts. The log callback appends
 * each line to m_log and then calls m_onLog if a test has set it. A TScriptedPort is handed over
 * to the command, while a raw pointer keeps it scriptable. The loop comes from the test parameter,
 * and because m_upload is declared last it is destroyed before everything it was built with.
 */
#pragma once
// The Upload command without a window: a view that records what the upload shows, a
// scripted port, and the log and messages as lists. The cases (upload_command_test.cpp) run
// on every loop of chipfeed-cli (poll_event_loop_test.cpp, wait_event_loop_test.cpp) and on
// the window's Qt loop (tests/app/upload_command_qt_test.cpp).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "port/port_resolver.h"
#include "tests/app/scripted_port.h"
#include "tests/support/temp_folder.h"
#include "upload/event_loop.h"
#include "upload/upload_command.h"

namespace chipfeed::upload::test {

using TLines = std::vector<std::string>;

// The view always reports this index, and the command turns index 0 into COM number 1, as the
// handshake case checks.
inline constexpr int kComIndex = 0;  // COM1

class TRecordingView : public TUploadView {
 public:
  std::string File;
  std::string BaudText = "115200";
  bool CancelVisible = false;
  bool ProgressVisible = false;
  int ProgressMaximum = 0;
  long ProgressPosition = 0;
  int Closes = 0;
  int LaterCloses = 0;
  int SelectFileRuns = 0;

  std::string SelectedFile() const override { return File; }
  void SetSelectedFile(const std::string& path) override { File = path; }
  void SelectFile() override { ++SelectFileRuns; }
  int SelectedPortIndex() const override { return kComIndex; }
  std::string SelectedBaudText() const override { return BaudText; }
  void SetCancelVisible(bool visible) override { CancelVisible = visible; }
  void SetProgressVisible(bool visible) override { ProgressVisible = visible; }
  void SetProgressMaximum(int maximum) override { ProgressMaximum = maximum; }
  void SetProgressPosition(long position) override { ProgressPosition = position; }
  void UploadStateChanged(TUploadState) override {}
  void CloseWindow() override { ++Closes; }
  void CloseWindowLater() override { ++LaterCloses; }
};

class TListedMessages : public TUploadMessages {
 public:
  TLines Texts;
  void ShowMessage(const std::string& text) override { Texts.push_back(text); }
  bool Unanswerable() const override { return true; }
};

struct TCommandLoop {
  const char* Name;
  std::function<std::unique_ptr<TEventLoop>()> Make;
};

inline void PrintTo(const TCommandLoop& loop, std::ostream* out) { *out << loop.Name; }

class UploadCommand : public ::testing::TestWithParam<TCommandLoop> {
 protected:
  // m_loop is made in the initialiser list, so it exists before the body hands *m_loop to the
  // command.
  UploadCommand() : m_loop(GetParam().Make()) {
    auto scripted = std::make_unique<app::test::TScriptedPort>();
    // The pointer is taken before the port is moved into the command; it stays usable only while
    // m_upload lives.
    m_port = scripted.get();
    m_upload = std::make_unique<TUploadCommand>(
        m_view,
        [this](const std::string& line) {
          m_log.push_back(line);
          if (m_onLog) m_onLog(line);
        },
        m_messages, std::move(scripted), m_resolver, *m_loop);
    // Every case starts with a four-byte file selected, so only a case that clears File reaches
    // the no-file path.
    m_view.File = m_folder.Write("fw.bin", {1, 2, 3, 4});
  }

  chipfeed::test::TTempFolder m_folder;
  std::unique_ptr<TEventLoop> m_loop;
  TRecordingView m_view;
  TListedMessages m_messages;
  TLines m_log;
  std::function<void(const std::string&)> m_onLog;
  port::TPortResolver m_resolver;
  app::test::TScriptedPort* m_port = nullptr;
  std::unique_ptr<TUploadCommand> m_upload;
};

}  // namespace chipfeed::upload::test
