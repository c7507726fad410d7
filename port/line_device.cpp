#include "port/line_device.h"

namespace chipfeed::port {

const char* ModemLineName(TModemLine line) { return line == TModemLine::Dtr ? "DTR" : "RTS"; }

}  // namespace chipfeed::port
