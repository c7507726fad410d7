#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "cli/program_start.h"
#include "port/win32_calls.h"

namespace chipfeed::cli {

namespace {

class TArgumentList {
 public:
  TArgumentList() : m_arguments(::CommandLineToArgvW(::GetCommandLineW(), &m_count)) {}
  ~TArgumentList() {
    if (m_arguments != nullptr) ::LocalFree(m_arguments);
  }
  TArgumentList(const TArgumentList&) = delete;
  TArgumentList& operator=(const TArgumentList&) = delete;

  int Count() const { return m_arguments != nullptr ? m_count : 0; }
  const wchar_t* operator[](int index) const { return m_arguments[index]; }

 private:
  int m_count = 0;
  wchar_t** m_arguments;
};

}  // namespace

// The arguments come from the UTF-16 command line: `argv` holds them in the ANSI code page,
// which cannot hold every file name. The log is UTF-8, so a console shows it as such while
// the program runs; a pipe or a file gets the bytes as they are.
TProgramStart::TProgramStart(int argc, char* argv[]) {
  const TArgumentList arguments;
  if (arguments.Count() > 0) {
    for (int i = 1; i < arguments.Count(); ++i) m_parameters.push_back(port::Utf8FromWide(arguments[i]));
  } else {
    m_parameters.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  DWORD mode = 0;
  const UINT codePage = ::GetConsoleOutputCP();
  if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) && codePage != CP_UTF8 &&
      ::SetConsoleOutputCP(CP_UTF8)) {
    m_savedConsoleCodePage = codePage;
  }
}

TProgramStart::~TProgramStart() {
  if (m_savedConsoleCodePage != 0) ::SetConsoleOutputCP(m_savedConsoleCodePage);
}

}  // namespace chipfeed::cli
