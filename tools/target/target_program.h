#pragma once

#include "tools/target/target_options.h"

namespace chipfeed::target {

class TLineEndpoint;
class TSerialLine;

// Exit statuses of chipfeed-target.
inline constexpr int kExitReceived = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLineError = 3;
inline constexpr int kExitIdle = 4;
inline constexpr int kExitSignalBase = 128;  // plus the signal number, as shells report it

// Opens the line, announces it and serves one session, or one after the other with --loop.
class TTargetProgram {
 public:
  explicit TTargetProgram(const TTargetOptions& options) noexcept;

  // Returns the exit status.
  int Run();

 private:
  // Lets the sender read the last answer before the line closes; returns status.
  static int Finish(TLineEndpoint& endpoint, TSerialLine& line, int status);

  const TTargetOptions& m_options;
};

}  // namespace chipfeed::target
