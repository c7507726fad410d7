#pragma once

#include "tools/target/event_log.h"
#include "tools/target/serial_line.h"
#include "tools/target/session_outcome.h"
#include "tools/target/target_options.h"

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
class TXmodemReceiver {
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

  TXmodemReceiver(TSerialLine& line, TEventLog& log, const TTargetOptions& options);

  // From the quiet time after the handshake to the answer to EOT. TOutcome::Success once the
  // file is complete and, with an output path, written.
  TStepResult Run();

 private:
  enum class TArrival { ShortBlock, LongBlock, EndOfTransfer, Cancelled, Timeout, Stopped, LineFailed };

  TStepResult Settle();
  TArrival NextArrival(TSerialLine::Clock::time_point deadline);
  TArrival ArrivalFrom(TLineStatus status);
  // Each returns a result when the transfer ends, nothing when it goes on.
  std::optional<TStepResult> OnBlock(std::size_t size);
  std::optional<TStepResult> OnEot();
  std::optional<TStepResult> OnError(const std::string& what);
  std::optional<TStepResult> AcceptBlock(unsigned index, std::uint8_t number, std::size_t size);
  TStepResult Cancel(const std::string& why);
  TLineStatus Reply(std::uint8_t byte);
  void NoteStray(std::uint8_t byte);

  TSerialLine& m_line;
  TEventLog& m_log;
  const TTargetOptions& m_options;

  std::vector<std::uint8_t> m_frame;  // block number, its complement, data and check
  std::vector<std::uint8_t> m_data;   // the file as received so far
  unsigned m_blocks = 0;              // blocks kept
  unsigned m_errors = 0;              // bad or missing blocks in a row
  unsigned m_strayLogged = 0;
  TLineStatus m_lastLineStatus = TLineStatus::Ok;

  std::map<unsigned, unsigned> m_naksLeft;
  std::set<unsigned> m_badRepliesLeft;
  std::set<unsigned> m_noRepliesLeft;
  unsigned m_eotNaksLeft = 0;
};

}  // namespace chipfeed::target
