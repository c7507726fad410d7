#include "app/early_options.h"

#include <iostream>

#include "app/loader_settings.h"
#include "app/port_overview.h"
#include "port/port_list.h"

namespace chipfeed::app {

namespace {

int ListPortsOfThisSystem() {
  return ListPorts(TLoaderSettings::PathOf(QString()), port::ListSerialPorts, std::cout, std::cerr);
}

constexpr TEarlyOption kEarlyOptions[] = {
    {"--list-ports", ListPortsOfThisSystem},
};

}  // namespace

const TEarlyOption* FindEarlyOption(const QStringList& parameters) {
  if (parameters.size() != 1) return nullptr;
  for (const TEarlyOption& option : kEarlyOptions) {
    if (parameters.front() == QLatin1String(option.Name.data(), static_cast<qsizetype>(option.Name.size()))) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace chipfeed::app
