#include "port/port_list.h"

#include <libserialport.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace chipfeed::port {

namespace {

struct TPortListFree {
  void operator()(sp_port** list) const { sp_free_port_list(list); }
};
using TPortListHolder = std::unique_ptr<sp_port*, TPortListFree>;

// The library gives NULL for a string it does not know.
std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

TDetectedPort DetailsOf(const sp_port* found) {
  TDetectedPort port;
  port.DevicePath = TextOf(sp_get_port_name(found));
  port.Description = TextOf(sp_get_port_description(found));
  // A port the library knows nothing better about is described by its device name, which
  // says nothing the path does not.
  if (port.Description == std::filesystem::path(port.DevicePath).filename().string()) port.Description.clear();
  if (sp_get_port_transport(found) == SP_TRANSPORT_USB) {
    int vendor = 0;
    int product = 0;
    if (sp_get_port_usb_vid_pid(found, &vendor, &product) == SP_OK) {
      port.Usb = TUsbIds{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    }
    port.SerialNumber = TextOf(sp_get_port_usb_serial(found));
  }
  port.StableName = FindStableName(port.DevicePath);
  return port;
}

}  // namespace

std::vector<TDetectedPort> ListSerialPorts() {
  sp_port** raw = nullptr;
  if (sp_list_ports(&raw) != SP_OK || raw == nullptr) return {};
  const TPortListHolder list(raw);

  std::vector<TDetectedPort> ports;
  for (sp_port** each = list.get(); *each != nullptr; ++each) {
    TDetectedPort port = DetailsOf(*each);
    if (!port.DevicePath.empty()) ports.push_back(std::move(port));
  }
  // The library walks the system's folders in whatever order they come.
  std::sort(ports.begin(), ports.end(),
            [](const TDetectedPort& a, const TDetectedPort& b) { return a.DevicePath < b.DevicePath; });
  return ports;
}

std::string FindStableName(const std::string& devicePath, const std::filesystem::path& byIdFolder) {
  if (devicePath.empty()) return {};
  std::error_code error;
  std::vector<std::filesystem::path> links;
  for (auto it = std::filesystem::directory_iterator(byIdFolder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    links.push_back(it->path());
  }
  std::sort(links.begin(), links.end());
  for (const std::filesystem::path& link : links) {
    // Same file system and inode after following the link: a device node has one inode
    // whichever name leads to it. A dangling link is no match.
    std::error_code ignored;
    if (std::filesystem::equivalent(link, devicePath, ignored)) return link.string();
  }
  return {};
}

}  // namespace chipfeed::port
