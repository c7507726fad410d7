/*
 * Runs the options that replace the window: listing ports, printing usage and printing the
 * version. FindEarlyOption matches the single argument against a fixed table and returns the row
 * whose Run function the caller invokes. Usage and port listing both use the default settings
 * path, found by passing an empty name to TLoaderSettings::PathOf.
 */
#include "app/early_options.h"

#include <iostream>
#include <string>

#include "app/about/about_info.h"
#include "app/loader_settings.h"
#include "app/main_window.h"
#include "app/port_overview.h"
#include "port/port_list.h"

namespace chipfeed::app {

namespace {

int ListPortsOfThisSystem() {
  // An empty name selects the default settings file. Port lines go to standard output and problems
  // to standard error.
  return ListPorts(TLoaderSettings::PathOf(QString()), port::ListSerialPorts, std::cout, std::cerr);
}

// The output of an option that only prints: exit 0 when it reached standard output.
int Print(const std::string& text) {
  std::cout << text << std::flush;
  // The stream tests false after a failed write or flush, which turns into exit status 1.
  return std::cout ? 0 : 1;
}

int PrintUsage() { return Print(UsageText(TLoaderSettings::PathOf(QString()).string())); }

int PrintVersion() { return Print("chipfeed " + VersionText(BuildVersion()).toStdString() + "\n"); }

// "-h" and "--help" share one function, and each name is matched exactly and case-sensitively.
constexpr TEarlyOption kEarlyOptions[] = {
    {"--list-ports", ListPortsOfThisSystem},
    {"--help", PrintUsage},
    {"-h", PrintUsage},
    {"--version", PrintVersion},
};

}  // namespace

std::string UsageText(const std::string& settingsFile) {
  std::string bauds;
  // The baud texts are joined with ", " and no separator before the first, so the list printed
  // always matches the window's Options menu.
  for (const QString& baud : TfrmLoader::BaudItems()) bauds += (bauds.empty() ? "" : ", ") + baud.toStdString();
  std::string text =
      "Usage: chipfeed [file=PATH] [com=N] [baud=RATE] [timeout=SECONDS]\n"
      "       chipfeed --list-ports | --help | --version\n"
      "\n"
      "Uploads a firmware image to a microcontroller's serial loader with XModem.\n"
      "\n"
      "Parameters, as key=value in any order (of two with the same key the last counts):\n"
      "  file=PATH        the image to send: a flash image, or an EEPROM image (*.eep)\n"
      "  com=N            the serial port COMN, 1 to 16\n"
      "  baud=RATE        the line's speed: ";
  text += bauds;
  text +=
      "\n"
      "  timeout=SECONDS  cancel the upload when it has not ended in this time\n"
      "With two or more parameters and none refused, the upload starts by itself one second\n"
      "after the window opens, and the program ends when the transfer ends. Every log line\n"
      "is also written to standard output.\n"
      "\n"
      "Exit status of such a run: 0 only when the target acknowledged every block of the\n"
      "image (the log's \"Finish code : 0\"); 1 for every other ending.\n"
      "\n"
      "Ports: COMn is the device /dev/ttyS<n-1> unless the Ports section of the settings\n"
      "file maps it to another (--list-ports shows the mapping; Options > Map Ports... in\n"
      "the window writes it).\n"
      "Settings file: ";
  text += settingsFile;
  text += "\n";
  return text;
}

const TEarlyOption* FindEarlyOption(const QStringList& parameters) {
  // Zero arguments or two or more never match, so those command lines are left to the window's
  // parameter parsing.
  if (parameters.size() != 1) return nullptr;
  for (const TEarlyOption& option : kEarlyOptions) {
    // The length is passed explicitly because a string_view need not end in a null character.
    if (parameters.front() == QLatin1String(option.Name.data(), static_cast<qsizetype>(option.Name.size()))) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace chipfeed::app
