// Chipfeed: uploads a firmware image to a microcontroller's resident loader over a serial
// line.

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/console_messages.h"
#include "app/early_options.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "app/termination_signals.h"
#include "port/com_port.h"

int main(int argc, char* argv[]) {
  // A calling tool that stops reading (`chipfeed ... | head -n 2`) must not end the upload
  // half way: a write to a closed pipe then fails with EPIPE, and the log copy stops.
  std::signal(SIGPIPE, SIG_IGN);
  chipfeed::app::QuietPlatformNoise();

  // QApplication takes the options it knows out of argv; the program's parameters are the
  // arguments exactly as the shell passed them.
  QStringList parameters;
  for (int i = 1; i < argc; ++i) parameters << QString::fromLocal8Bit(argv[i]);

  // A job without a window must work without a display, so it gets no GUI application.
  if (const chipfeed::app::TEarlyOption* option = chipfeed::app::FindEarlyOption(parameters)) {
    QCoreApplication core(argc, argv);
    try {
      return option->Run();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "chipfeed: %s\n", failure.what());
      return 1;
    }
  }

  QApplication application(argc, argv);
  application.setWindowIcon(chipfeed::app::ProgramIcon());
  // Under Wayland the window is matched to the installed desktop entry, and so to its name
  // and icon in the dock, by this name alone.
  QGuiApplication::setDesktopFileName(QStringLiteral("chipfeed"));

  try {
    chipfeed::app::TLoaderSetup setup;
    setup.PortFactory = [](const chipfeed::port::TPortResolver& resolver) {
      auto port = std::make_unique<chipfeed::port::TComPort>();
      port->SetResolver(resolver);
      return port;
    };
    setup.Parameters = parameters;

    // Asked to stop from outside, the program closes its window as the user would, so the
    // settings are kept; a running upload is cancelled first. Made before the window, it
    // outlives it: a signal that comes while the settings are written waits in its pipe.
    chipfeed::app::TTerminationSignals termination;
    // The window reads the settings file while it is made and writes it when it is destroyed,
    // at the end of this block, after the event loop.
    chipfeed::app::TfrmLoader window(std::move(setup));
    QObject::connect(&termination, &chipfeed::app::TTerminationSignals::Received, &window,
                     [&window] { window.close(); });
    window.show();
    const int status = application.exec();
    return status != 0 ? status : window.ExitStatus();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "chipfeed: %s\n", failure.what());
    return 1;
  }
}
