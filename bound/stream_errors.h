#pragma once

#include <stdexcept>
#include <string>

namespace chipfeed::bound {

// Errors of the stream and file layer, with the texts a user already knows from other
// programs: they reach the error box unchanged.

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EReadError : public EStreamError {
 public:
  EReadError();
};

class EWriteError : public EStreamError {
 public:
  EWriteError();
};

class EFOpenError : public EStreamError {
 public:
  // reason: the system's text for the failure, e.g. strerror(errno).
  EFOpenError(const std::string& fileName, const std::string& reason);
};

class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& fileName, const std::string& reason);
};

}  // namespace chipfeed::bound

namespace chipfeed::bound {

// The per-user folder for extracted files is missing, foreign or open to others.
class ETempFolderError : public EStreamError {
 public:
  ETempFolderError(const std::string& folder, const std::string& reason);
};

}  // namespace chipfeed::bound
