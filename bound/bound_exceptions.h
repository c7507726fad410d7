#pragma once

#include <stdexcept>
#include <string>

namespace chipfeed::bound {

class EBXException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EBXInvalidEXESignature : public EBXException {
 public:
  EBXInvalidEXESignature();
};

class EBXInvalidCentralInfo : public EBXException {
 public:
  EBXInvalidCentralInfo();
};

class EBXFileEntryNotFound : public EBXException {
 public:
  EBXFileEntryNotFound();
};

class EBXIncorrectPassword : public EBXException {
 public:
  EBXIncorrectPassword();
};

// A container whose directory, data headers or names do not fit inside it.
class EBXDamagedContainer : public EBXException {
 public:
  using EBXException::EBXException;
};

// An entry name that cannot safely become a file name.
class EBXInvalidEntryName : public EBXException {
 public:
  explicit EBXInvalidEntryName(const std::string& name);
};

class EBXCompressError : public EBXException {
 public:
  // The inflater's own failures carry its result code and the plain text "error".
  explicit EBXCompressError(int errorCode, const std::string& message = "error");
  int ErrorCode() const noexcept { return m_errorCode; }

 private:
  int m_errorCode = 0;
};

class EBXDecompressError : public EBXException {
 public:
  explicit EBXDecompressError(int errorCode, const std::string& message = "error");
  int ErrorCode() const noexcept { return m_errorCode; }

 private:
  int m_errorCode = 0;
};

}  // namespace chipfeed::bound
