#pragma once
// States of the XModem transmitter; the numbers are those the status of a transfer has
// always been logged with.

#include <cstdint>

namespace chipfeed::protocol {

enum class TTxState : std::uint8_t {
  txInitial = 0,     // opens the file
  txHandshake = 1,   // waiting for the receiver's handshake byte
  txGetBlock = 2,    // read the next block from the file
  txWtFreeSpc = 3,   // waiting for room in the output buffer
  txSendBlock = 4,   // write the block in hand
  txDraining = 5,    // waiting until the block has left the output buffer
  txRplyPnding = 6,  // waiting for the reply to the block
  txEndDrain = 7,    // streaming: waiting for the last blocks to leave
  txFirstEOT = 8,    // send the first EOT
  txRestEOT = 9,     // send EOT again
  txEotReply = 10,   // waiting for the reply to EOT
  txFinished = 11,   // clean up and end the transfer
  txDone = 12,       // ended; the handler does nothing more
};

}  // namespace chipfeed::protocol
