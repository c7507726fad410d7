// Fuzz target: the XModem transmitter against a receiver that may answer anything at any time.
//
// The input is a script for the far end of a fake serial line with a hand-driven clock:
// bytes the receiver sends (announced or slipped in while the transmitter is busy), moves of
// the clock, output leaving the buffer, a buffer short of room, carrier and line changes, and
// the user's cancel. Its first bytes choose the XModem type and the image. A transfer still
// running when the script ends is cancelled, as the user would. Every transfer must then be
// over with one finish code that an upload can end with (0 only with the whole file
// acknowledged), at most one error, and neither handler nor trigger left on the port; no
// single step of the script may keep the handler busy without end.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "port/result_codes.h"
#include "port/ticks.h"
#include "protocol/transfer_core.h"
#include "protocol/xmodem_sender.h"
#include "tests/protocol/fake_com_port.h"
#include "tests/protocol/recording_receiver.h"
#include "tests/protocol/temp_dir.h"
#include "tests/support/direct_notice_channel.h"

namespace {

using namespace chipfeed;
using chipfeed::fuzz::Require;
using protocol::TTxState;
using protocol::testing::TFakeComPort;

// Empty, shorter than a block, exactly one block, a padded last block, more than one long
// block (the fall-back to short blocks), and more blocks than the output buffer holds.
constexpr std::size_t kImageSizes[] = {0, 100, 128, 300, 1024 + 300, 40 * 128};

struct TXmodemType {
  protocol::TProtocolType Type;
  bool Crc;
  bool LongBlocks;
  bool Streaming;
};

constexpr TXmodemType kTypes[] = {
    {protocol::ptXmodem, false, false, false},
    {protocol::ptXmodemCRC, true, false, false},
    {protocol::ptXmodem1K, true, true, false},
    {protocol::ptXmodem1KG, true, true, true},
};

// What the main window sets; the record's own default is the other choice.
constexpr unsigned kMainWindowHandshakeWait = port::SecondsToTicks(60);
constexpr long kLineSpeed = 115200;

// The bytes a receiver means something with, offered whole so that every reply is at hand
// from the start; Burst and Inject bring any other byte.
constexpr std::uint8_t kReplies[] = {protocol::kNak, protocol::kCrcRequest, protocol::kStreamingRequest,
                                     protocol::kAck, protocol::kCan,        protocol::kEot};

constexpr std::size_t kMaxScriptSteps = 4000;
constexpr std::size_t kMaxBurst = 16;
// Longer than the longest wait of a transfer, so one move can run any wait out.
constexpr long kMaxClockMove = 2 * kMainWindowHandshakeWait;
// One step moves the clock at most kMaxClockMove ticks; even a timer of one tick fires no
// more often than that, and every status or data notice adds only a few calls.
constexpr int kMaxHandlerCallsPerStep = 4 * kMaxClockMove;

// The results the transmitter may end with when its file can be read.
constexpr int kTransferResults[] = {port::ResultSuccess, port::ResultCancelled, port::ResultFatalTimeout,
                                    port::ResultTooManyErrors, port::ResultCarrierLost};

enum class TStep : std::uint8_t {
  Reply,          // one meaningful byte, announced
  Burst,          // any bytes, announced together
  Inject,         // any bytes, not announced (they come while the handler is busy)
  MoveClock,      // timers that run out fire
  Transmit,       // held output leaves the buffer
  HoldOutput,     // output stays in the buffer until Transmit
  LimitRoom,      // the output buffer pretends to be short of room
  Carrier,        // carrier detect changes
  LoseLine,       // the device vanishes, with or without a notice
  StrayNotice,    // a data notice with nothing new behind it
  DeliverPosted,  // the event loop runs
  Cancel,         // the user presses Cancel
  kMaxValue = Cancel,
};

// Handler calls since the script's last step began.
int g_handlerCalls = 0;

int CountingSender(port::TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam) {
  ++g_handlerCalls;
  Require(g_handlerCalls <= kMaxHandlerCallsPerStep, "one step of the line keeps the transmitter busy without end");
  return protocol::XmodemSender(port, message, value, lparam);
}

// The images live in a scratch folder of their own for the whole run.
const std::vector<std::string>& ImagePaths() {
  static const protocol::testing::TTempDir folder;
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> written;
    for (std::size_t size : kImageSizes) {
      written.push_back(folder.Write("image-" + std::to_string(size) + ".bin", protocol::testing::PatternBytes(size)));
    }
    return written;
  }();
  return paths;
}

template <typename T, std::size_t N>
const T& Pick(FuzzedDataProvider& input, const T (&choices)[N]) {
  return choices[input.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::vector<std::uint8_t> SomeBytes(FuzzedDataProvider& input) {
  return input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, kMaxBurst));
}

// What the Cancel button does to a running transfer.
void Cancel(protocol::TransferData& d, TFakeComPort& port) {
  d.Handler(port, protocol::kNoticeCancelRequest, 0, protocol::DispatcherParam(port));
}

void RunStep(FuzzedDataProvider& input, TFakeComPort& port, protocol::TDirectNoticeChannel& channel,
             protocol::TransferData& d) {
  switch (input.ConsumeEnum<TStep>()) {
    case TStep::Reply: port.Receive({Pick(input, kReplies)}); break;
    case TStep::Burst: port.Receive(SomeBytes(input)); break;
    case TStep::Inject: port.Inject(SomeBytes(input)); break;
    case TStep::MoveClock: port.Advance(input.ConsumeIntegralInRange<long>(1, kMaxClockMove)); break;
    case TStep::Transmit:
      port.TransmitPending();
      port.Pump();
      break;
    case TStep::HoldOutput: port.SetHoldOutput(input.ConsumeBool()); break;
    case TStep::LimitRoom:
      port.SetOutputRoomLimit(input.ConsumeIntegralInRange<unsigned>(0, TFakeComPort::kOutSize));
      port.Pump();
      break;
    case TStep::Carrier: port.SetCarrier(input.ConsumeBool()); break;
    case TStep::LoseLine: port.LoseLine(input.ConsumeBool()); break;
    case TStep::StrayNotice: port.Deliver(port::kNoticeDataAvailable, 0); break;
    case TStep::DeliverPosted: channel.DeliverPosted(); break;
    case TStep::Cancel: Cancel(d, port); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::vector<std::string>& images = ImagePaths();

  TFakeComPort port;
  protocol::TDirectNoticeChannel channel;
  protocol::testing::TRecordingReceiver receiver;
  channel.SetReceiver(&receiver);
  std::unique_ptr<protocol::TransferData> transfer = protocol::CreateTransferData(&port, 0);
  protocol::TransferData& d = *transfer;
  d.NoticeWindow = &channel;

  const TXmodemType& type = Pick(input, kTypes);
  Require(protocol::SetupXmodem(d, type.Crc, type.LongBlocks, type.Streaming) == 0, "every XModem type sets up");
  protocol::SetCharRate(d, kLineSpeed);
  if (input.ConsumeBool()) d.Settings.HandshakeWait = kMainWindowHandshakeWait;
  if (input.ConsumeBool()) d.Settings.OptionBits = protocol::kOptionAbortNoCarrier;
  const std::size_t image = input.ConsumeIntegralInRange<std::size_t>(0, images.size() - 1);
  receiver.NextFileName = images[image];

  g_handlerCalls = 0;
  protocol::StartTransfer(d, type.Type, CountingSender, protocol::PrepareSending);
  for (std::size_t step = 0; step < kMaxScriptSteps && input.remaining_bytes() > 0; ++step) {
    if (d.Xmodem.TxState == TTxState::txDone) break;
    g_handlerCalls = 0;
    RunStep(input, port, channel, d);
  }
  g_handlerCalls = 0;
  if (d.Xmodem.TxState != TTxState::txDone) Cancel(d, port);  // the user gives up
  Require(d.Xmodem.TxState == TTxState::txDone, "a cancel ends a running transfer");
  channel.DeliverPosted();

  const std::vector<int> finishes = receiver.FinishCodes();
  Require(finishes.size() == 1, "a transfer ends with exactly one finish notice");
  Require(std::find(std::begin(kTransferResults), std::end(kTransferResults), finishes.front()) !=
              std::end(kTransferResults),
          "a transfer ends with one of the transmitter's results");
  Require(
      finishes.front() != port::ResultSuccess || static_cast<std::size_t>(d.Counters.AckedBytes) >= kImageSizes[image],
      "a transfer that ends with 0 has had every byte of the file acknowledged");
  const std::vector<int> errors = receiver.ErrorCodes();
  Require(errors.size() <= 1, "an error is reported once");
  Require(errors.empty() || errors.front() == finishes.front(), "a reported error is the result of the transfer");
  Require(port.AttachedHandlerCount() == 0, "an ended transfer leaves no handler on the port");
  Require(port.LiveTriggerCount() == 0, "an ended transfer leaves no trigger on the port");
  Require(!d.Source.SourceOpen, "an ended transfer has closed its file");
  return 0;
}
