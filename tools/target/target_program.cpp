#include "target_program.h"

#include "event_log.h"
#include "line_endpoint.h"
#include "loader_handshake.h"
#include "parent_tie.h"
#include "pseudo_terminal.h"
#include "serial_device.h"
#include "serial_line.h"
#include "stop_signal.h"
#include "xmodem_receiver.h"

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

std::unique_ptr<LineEndpoint> open_line(const TargetOptions& options) {
  if (options.m_device) {
    return std::make_unique<SerialDevice>(*options.m_device, options.m_baud);
  }
  return std::make_unique<PseudoTerminal>();
}

}  // namespace

TargetProgram::TargetProgram(const TargetOptions& options) noexcept : m_options(options) {}

int TargetProgram::finish(LineEndpoint& endpoint, SerialLine& line, int status) {
  if (endpoint.finish_output()) {
    // Ends as soon as the sender has closed the line; a stop signal ends it early too.
    line.wait_for_hangup(SerialLine::Clock::now() + kSenderLinger);
  }
  return status;
}

int TargetProgram::run() {
  EventLog log;
  if (m_options.m_exit_with_parent && !tie_to_parent(*m_options.m_exit_with_parent)) {
    // The end the parent's death would have brought, only sooner.
    log.event("the parent process " + std::to_string(*m_options.m_exit_with_parent) +
              " has already ended (--exit-with-parent)");
    return kExitSignalBase + SIGTERM;
  }
  std::optional<StopSignal> stop;
  std::unique_ptr<LineEndpoint> endpoint;
  try {
    stop.emplace();
    endpoint = open_line(m_options);
  } catch (const std::system_error& error) {
    log.event(std::string("cannot open the line: ") + error.what());
    return kExitLineError;
  }

  // The path is the first line of standard output, there at once, for whoever started us.
  std::printf("%s\n", endpoint->sender_path().c_str());
  std::fflush(stdout);
  log.event(m_options.m_device
                ? "serving " + endpoint->sender_path() + " at " + std::to_string(m_options.m_baud) + " baud"
                : "serving pseudo-terminal " + endpoint->sender_path());

  SerialLine line(endpoint->fd(), stop->fd(), m_options.m_idle_limit);
  for (unsigned session = 1;; ++session) {
    const std::string name = "session " + std::to_string(session);
    log.event(name + ": waiting for the handshake");
    StepResult result = LoaderHandshake(line, log, m_options).run();
    if (result.m_outcome == Outcome::success) {
      result = XmodemReceiver(line, log, m_options).run();
    }
    switch (result.m_outcome) {
      case Outcome::success:
        log.event(name + ": " + result.m_detail);
        if (!m_options.m_loop) {
          return finish(*endpoint, line, kExitReceived);
        }
        break;
      case Outcome::failed:
        log.event(name + " failed: " + result.m_detail);
        if (!m_options.m_loop) {
          return finish(*endpoint, line, kExitFailed);
        }
        break;
      case Outcome::stopped: log.event(name + ": " + result.m_detail); return kExitSignalBase + stop->signal_number();
      case Outcome::line_failed:
        log.event(name + " failed: " + result.m_detail);
        return line.idle_limit_reached() ? kExitIdle : kExitLineError;
    }
  }
}

}  // namespace chipfeed::target
