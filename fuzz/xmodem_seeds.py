#!/usr/bin/env python3
"""Writes the seed scripts of the XModem fuzz target into fuzz/corpus/xmodem.

A script is read by libFuzzer's FuzzedDataProvider: numbers and choices come one byte at a
time from the END of the input, byte runs from its front. Each seed is what a receiver says in
a normal transfer, so the fuzzer starts from complete exchanges. Run it again after the script
format in xmodem_sender_fuzzer.cpp changes.
"""

import os
import sys

# Choices, in the order of the tables in xmodem_sender_fuzzer.cpp.
TYPES = {"checksum": 0, "crc": 1, "1k": 2, "1k-streaming": 3}
IMAGES = {0: 0, 100: 1, 128: 2, 300: 3, 1024 + 300: 4, 40 * 128: 5}
REPLY, BURST, INJECT, MOVE_CLOCK, TRANSMIT = 0, 1, 2, 3, 4
NAK, CRC_REQUEST, STREAMING_REQUEST, ACK, CAN = 0, 1, 2, 3, 4
MAX_CLOCK_MOVE = 2 * 1092


class Script:
    def __init__(self, xmodem_type, image_size, main_window_wait=True, abort_no_carrier=False):
        self.front = bytearray()
        self.back = [TYPES[xmodem_type], int(main_window_wait), int(abort_no_carrier), IMAGES[image_size]]

    def reply(self, which):
        self.back += [REPLY, which]
        return self

    def burst(self, data):
        self.back += [BURST, len(data) - 1]
        self.front += data
        return self

    def move_clock(self, ticks):
        value = ticks - 1
        assert 0 <= value < MAX_CLOCK_MOVE
        self.back += [MOVE_CLOCK, value >> 8, value & 0xFF]
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def seeds():
    three_blocks = Script("checksum", 300).reply(NAK)
    for _ in range(3 + 1):  # three blocks, then the EOT
        three_blocks.reply(ACK)
    crc = Script("crc", 1024 + 300).reply(CRC_REQUEST)
    for _ in range(11 + 1):
        crc.reply(ACK)
    refused_then_silent = (Script("checksum", 128).reply(NAK).reply(NAK).burst(b"?")
                           .move_clock(91).reply(ACK).reply(NAK).reply(ACK))
    return {
        "checksum-three-blocks.bin": three_blocks,
        "crc-eleven-blocks.bin": crc,
        "streaming.bin": Script("1k-streaming", 40 * 128).reply(STREAMING_REQUEST).reply(ACK),
        "refused-block-and-silent-receiver.bin": refused_then_silent,
        "cancel-in-handshake.bin": Script("checksum", 100, main_window_wait=False).reply(CAN),
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "xmodem")
    os.makedirs(folder, exist_ok=True)
    for name, script in seeds().items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(script.bytes())


if __name__ == "__main__":
    main()
