#pragma once

#include "event_log.h"
#include "serial_line.h"
#include "session_outcome.h"
#include "target_options.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace chipfeed::target {

// The receiving side of XModem (checksum, CRC-16, 1K blocks, streaming "G"), with the
// faults of the options injected on request. One object serves one transfer.
class XmodemReceiver {
 public:
  // Longest silence inside a block before the block is given up.
  static constexpr std::chrono::milliseconds kInterByteTimeout{1000};
  // Longest wait for the next block once the transfer runs.
  static constexpr std::chrono::milliseconds kBlockWait{10'000};
  // Bad or missing blocks in a row after which the receiver cancels.
  static constexpr unsigned kErrorLimit = 10;
  // Larger than any firmware image; keeps a runaway sender from eating the memory.
  static constexpr std::size_t kMaxFileSize = std::size_t{64} * 1024 * 1024;
  // Stray bytes logged one by one per transfer; a noisy line must not flood the log.
  static constexpr unsigned kStrayLogLimit = 32;

  XmodemReceiver(SerialLine& line, EventLog& log, const TargetOptions& options);

  // From the quiet time after the handshake to the answer to EOT. success once the
  // file is complete and, with an output path, written.
  StepResult run();

 private:
  enum class Arrival { short_block, long_block, end_of_transfer, cancelled, timeout, stopped, line_failed };

  StepResult settle();
  Arrival next_arrival(SerialLine::Clock::time_point deadline);
  Arrival arrival_from(LineStatus status);
  // Each returns a result when the transfer ends, nothing when it goes on.
  std::optional<StepResult> on_block(std::size_t size);
  std::optional<StepResult> on_eot();
  std::optional<StepResult> on_error(const std::string& what);
  std::optional<StepResult> accept_block(unsigned index, std::uint8_t number, std::size_t size);
  StepResult cancel(const std::string& why);
  LineStatus reply(std::uint8_t byte);
  void note_stray(std::uint8_t byte);

  SerialLine& m_line;
  EventLog& m_log;
  const TargetOptions& m_options;

  std::vector<std::uint8_t> m_frame;  // block number, its complement, data and check
  std::vector<std::uint8_t> m_data;   // the file as received so far
  unsigned m_blocks = 0;              // blocks kept
  unsigned m_errors = 0;              // bad or missing blocks in a row
  unsigned m_stray_logged = 0;
  LineStatus m_last_line_status = LineStatus::ok;

  std::map<unsigned, unsigned> m_naks_left;
  std::set<unsigned> m_bad_replies_left;
  std::set<unsigned> m_no_replies_left;
  unsigned m_eot_naks_left = 0;
};

}  // namespace chipfeed::target
