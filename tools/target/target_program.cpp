#include "tools/target/target_program.h"

#include "tools/target/event_log.h"
#include "tools/target/line_endpoint.h"
#include "tools/target/loader_handshake.h"
#include "tools/target/parent_tie.h"
#include "tools/target/pseudo_terminal.h"
#include "tools/target/serial_device.h"
#include "tools/target/serial_line.h"
#include "tools/target/stop_signal.h"
#include "tools/target/xmodem_receiver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

namespace chipfeed::target {

namespace {

// How long the target stays after its last answer for the sender to read it and close.
constexpr std::chrono::milliseconds kSenderLinger{5000};
// 8N1: a start bit, eight data bits and a stop bit.
constexpr long long kBitsPerCharacter = 10;
constexpr long long kNanosecondsPerSecond = 1'000'000'000;

std::unique_ptr<TLineEndpoint> OpenLine(const TTargetOptions& options) {
  if (options.Device) {
    return std::make_unique<TSerialDevice>(*options.Device, options.Baud);
  }
  return std::make_unique<TPseudoTerminal>();
}

}  // namespace

TTargetProgram::TTargetProgram(const TTargetOptions& options) noexcept : m_options(options) {}

int TTargetProgram::Finish(TLineEndpoint& endpoint, TSerialLine& line, int status) {
  if (endpoint.FinishOutput()) {
    // Ends as soon as the sender has closed the line; a stop signal ends it early too.
    line.WaitForHangup(TSerialLine::Clock::now() + kSenderLinger);
  }
  return status;
}

int TTargetProgram::Run() {
  TEventLog log;
  if (m_options.ExitWithParent && !TieToParent(*m_options.ExitWithParent)) {
    // The end the parent's death would have brought, only sooner.
    log.Event("the parent process " + std::to_string(*m_options.ExitWithParent) +
              " has already ended (--exit-with-parent)");
    return kExitSignalBase + SIGTERM;
  }
  std::optional<TStopSignal> stop;
  std::unique_ptr<TLineEndpoint> endpoint;
  try {
    stop.emplace();
    endpoint = OpenLine(m_options);
  } catch (const std::system_error& error) {
    log.Event(std::string("cannot open the line: ") + error.what());
    return kExitLineError;
  }

  // The path is the first line of standard output, there at once, for whoever started us.
  std::printf("%s\n", endpoint->SenderPath().c_str());
  std::fflush(stdout);
  log.Event(m_options.Device ? "serving " + endpoint->SenderPath() + " at " + std::to_string(m_options.Baud) + " baud"
                             : "serving pseudo-terminal " + endpoint->SenderPath());

  TSerialLine line(endpoint->Fd(), stop->Fd(), m_options.IdleLimit);
  if (m_options.LineTime) {
    line.KeepLineTime(std::chrono::nanoseconds(kNanosecondsPerSecond * kBitsPerCharacter / m_options.Baud));
    log.Event("keeping the line time of " + std::to_string(m_options.Baud) + " baud 8N1");
  }
  for (unsigned session = 1;; ++session) {
    const std::string name = "session " + std::to_string(session);
    log.Event(name + ": waiting for the handshake");
    TStepResult result = TLoaderHandshake(line, log, m_options).Run();
    if (result.Outcome == TOutcome::Success) {
      result = TXmodemReceiver(line, log, m_options).Run();
    }
    switch (result.Outcome) {
      case TOutcome::Success:
        log.Event(name + ": " + result.Detail);
        if (!m_options.Loop) {
          return Finish(*endpoint, line, kExitReceived);
        }
        break;
      case TOutcome::Failed:
        log.Event(name + " failed: " + result.Detail);
        if (!m_options.Loop) {
          return Finish(*endpoint, line, kExitFailed);
        }
        break;
      case TOutcome::Stopped: log.Event(name + ": " + result.Detail); return kExitSignalBase + stop->SignalNumber();
      case TOutcome::LineFailed:
        log.Event(name + " failed: " + result.Detail);
        return line.IdleLimitReached() ? kExitIdle : kExitLineError;
    }
  }
}

}  // namespace chipfeed::target
