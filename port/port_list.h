#pragma once
// The serial devices the system reports, for the places where the user picks a device: the
// list itself comes from libserialport, the stable name from /dev/serial/by-id, whose links
// keep a USB adapter's name when it is plugged into another socket or enumerated in another
// order (ttyUSB0 today, ttyUSB1 tomorrow).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace chipfeed::port {

inline constexpr auto kSerialByIdFolder = "/dev/serial/by-id";

struct TUsbIds {
  std::uint16_t Vendor = 0;
  std::uint16_t Product = 0;

  bool operator==(const TUsbIds&) const = default;
};

struct TDetectedPort {
  std::string DevicePath;   // "/dev/ttyUSB0"
  std::string Description;  // what the system calls it, e.g. the adapter's product name; may be empty
  std::optional<TUsbIds> Usb{};
  std::string SerialNumber{};  // a USB adapter's serial number; empty when it has none
  // The link under /dev/serial/by-id that leads to the device; empty when none does.
  std::string StableName{};

  bool operator==(const TDetectedPort&) const = default;
};

// Whoever shows detected devices is given one of these, so that a test can hand it a fixed
// list; ListSerialPorts is the system's.
using TPortLister = std::function<std::vector<TDetectedPort>()>;

// The devices libserialport finds, ordered by device path. A system whose devices cannot be
// enumerated (no /sys, say) gives an empty list, as one without serial devices does.
std::vector<TDetectedPort> ListSerialPorts();

// The path of the first link in `byIdFolder` (in name order) that leads to the same device
// as `devicePath`; empty when there is none or the folder cannot be read.
std::string FindStableName(const std::string& devicePath, const std::filesystem::path& byIdFolder = kSerialByIdFolder);

}  // namespace chipfeed::port
