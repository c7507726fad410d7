// The code table, the status texts, the result a transfer's last status gives, and the
// exception each code raises.

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <ostream>
#include <string>
#include <typeinfo>

#include "port/port_exception.h"
#include "port/result_codes.h"

namespace chipfeed::port {
namespace {

// One row of the code table: the code and the exact text CodeText must give, trailing spaces
// included, as in 4707 and 4711.
struct TTextCase {
  int Code;
  const char* Text;
};

// Case names say the number, so a failing row can be found again by name.
std::string CodeName(int code) { return (code < 0 ? "Minus" : "") + std::to_string(code < 0 ? -code : code); }

// Prints the row as the code and then the quoted text, so a gtest failure shows the row instead of
// the struct's raw bytes.
void PrintTo(const TTextCase& c, std::ostream* out) { *out << c.Code << " \"" << c.Text << "\""; }

class CodeTextTest : public ::testing::TestWithParam<TTextCase> {};

// Each row is checked in both signs, so the row {2, "File not found"} also covers -2, and the row
// for -6005 also covers 6005.
TEST_P(CodeTextTest, GivesTheTableText) {
  EXPECT_EQ(CodeText(GetParam().Code), GetParam().Text);
  // A code and its negation share one text.
  EXPECT_EQ(CodeText(-GetParam().Code), GetParam().Text);
}

// Rows are named by CodeName, so -6005 runs as Minus6005. Gtest rejects duplicate parameter names,
// so each code may appear only once. Pairs such as 0 and 4700 ("OK") show that distinct codes can
// share a text.
INSTANTIATE_TEST_SUITE_P(
    Table, CodeTextTest,
    ::testing::Values(TTextCase{0, "OK"}, TTextCase{4700, "OK"}, TTextCase{-6005, "Cancel requested"},
                      TTextCase{4713, "Cancel requested"}, TTextCase{2, "File not found"},
                      TTextCase{-2, "File not found"}, TTextCase{-3, "Path not found"},
                      TTextCase{-103, "File/device not open"}, TTextCase{-162, "General failure"},
                      TTextCase{4707, "File skipped "}, TTextCase{4711, "Duplicate block received and ignored "},
                      TTextCase{4724, "Waiting for B+ ACK"}, TTextCase{4714, "At end of file"},
                      TTextCase{-2001, "ie_BadId - Specified comport doesn't exist"},
                      TTextCase{-2007, "ie_NOpen - device not open"}, TTextCase{-2008, "ie_Open - device already open"},
                      TTextCase{-2011, "The ComNumber property of the TComPort has not been set"},
                      TTextCase{-3006, "Output buffer too small for block"}, TTextCase{-3007, "Buffer is empty"},
                      TTextCase{-5001, "No more trigger slots"}, TTextCase{-5003, "Bad trigger handle"},
                      TTextCase{-1002, "Bad argument passed to function"}, TTextCase{-6006, "Fatal time out"},
                      TTextCase{-6009, "Block sequence error in Xmodem"}, TTextCase{-6012, "Cant write file"},
                      TTextCase{-6014, "Aborting due to carrier loss"}, TTextCase{-6016, "Protocol aborted"}),
    [](const auto& info) { return CodeName(info.param.Code); });

// The only expected result here is the empty string, which is what CodeText gives when neither the
// table nor the system has a text.
TEST(CodeText, EmptyTableTextsFallBackToTheSystemTextOrNothing) {
  // These numbers have no system text of their own here, so nothing is left.
  for (int code : {4725, 4726, 4727, 4728, 4730}) EXPECT_EQ(CodeText(code), "") << code;
}

// The system's wording is not fixed, so the text is not spelled out. The checks pin down how it is
// cleaned instead: both signs give it, it fits kMaxCodeTextLength, it has no control characters,
// and it has no doubled spaces.
TEST(CodeText, SharingViolationGivesTheCleanedSystemText) {
  const std::string text = CodeText(-32);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text, CodeText(32));
  EXPECT_LE(text.size(), kMaxCodeTextLength);
  // Bytes below 32 are control characters, such as a newline a system message may end with.
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 32u);
  EXPECT_EQ(text.find("  "), std::string::npos);
}

// Same shape as TTextCase but a type of its own, so each suite's PrintTo overload is chosen by
// type.
struct TStatusCase {
  int Code;
  const char* Text;
};

void PrintTo(const TStatusCase& c, std::ostream* out) { *out << c.Code << " \"" << c.Text << "\""; }

class StatusTextTest : public ::testing::TestWithParam<TStatusCase> {};

TEST_P(StatusTextTest, GivesTheStatusWindowText) { EXPECT_EQ(StatusText(GetParam().Code), GetParam().Text); }

// StatusText covers fewer codes than CodeText: -6005, like 4724, has a table text but expects an
// empty status text, as do the out-of-range 4699, 4730 and 4731.
INSTANTIATE_TEST_SUITE_P(Table, StatusTextTest,
                         ::testing::Values(TStatusCase{4700, "OK"},
                                           TStatusCase{4701, "Protocol handshaking in progress"},
                                           TStatusCase{4707, "File skipped "}, TStatusCase{4713, "Cancel requested"},
                                           TStatusCase{4723, "B+ host is resuming"},
                                           // 4724 has a table text, but no status text.
                                           TStatusCase{4724, ""}, TStatusCase{4730, ""}, TStatusCase{4731, ""},
                                           TStatusCase{4699, ""}, TStatusCase{-6005, ""}),
                         [](const auto& info) { return CodeName(info.param.Code); });

TEST(ResultFromStatus, MapsTheEndingStatusesAndLeavesTheRestSuccessful) {
  // Pairs each status constant with its expected result. The eight ending statuses map to negative
  // codes, while the rest, end of file and a bad check included, map to 0.
  const std::pair<int, int> cases[] = {
      {StatusFileRejected, -6011}, {StatusCantWrite, -6012},
      {StatusTimeout, -6006},      {StatusBadReply, -6007},
      {StatusCancel, -6005},       {StatusOutOfSequence, -6009},
      {StatusNoCarrier, -6014},    {StatusAbort, -6016},
      {StatusEndOfFile, 0},        {StatusOk, 0},
      {StatusBadCheck, 0},         {StatusHandshake, 0},
  };
  // The status is streamed on failure, so a failing pair can be told apart inside the loop.
  for (const auto& [status, result] : cases) EXPECT_EQ(ResultFromStatus(status), result) << status;
}

// The expectations are named constants, so only the mapping is checked, not the numbers;
// EWOULDBLOCK lands on the sharing-violation code.
TEST(IoResultFromErrno, MapsOntoTheRunTimeNumbers) {
  EXPECT_EQ(IoResultFromErrno(0), 0);
  EXPECT_EQ(IoResultFromErrno(ENOENT), IoFileNotFound);
  EXPECT_EQ(IoResultFromErrno(ENOTDIR), IoPathNotFound);
  EXPECT_EQ(IoResultFromErrno(EACCES), IoAccessDenied);
  EXPECT_EQ(IoResultFromErrno(EWOULDBLOCK), IoSharingViolation);
  EXPECT_EQ(IoResultFromErrno(ENOSPC), IoDiskFull);
}

// --------------------------------------------------------------------------- exceptions

struct TRaised {
  // Names the catch clause that matched, written out by hand.
  std::string Class;
  std::string Message;
  int ErrorCode = 0;
};

// Handlers are tried in order and the first whose type matches wins. Because a handler for a base
// class would also catch its subclasses, listing each specific class before EPortException and
// EInOutError decides which name is recorded.
TRaised RaiseAndCatch(int code, const std::string& detail = {}) {
  try {
    RaiseForCode(code, detail);
  } catch (const EBadId& e) {
    return {"EBadId", e.what(), e.ErrorCode()};
  } catch (const ECommNotOpen& e) {
    return {"ECommNotOpen", e.what(), e.ErrorCode()};
  } catch (const EAlreadyOpen& e) {
    return {"EAlreadyOpen", e.what(), e.ErrorCode()};
  } catch (const ENoPortSelected& e) {
    return {"ENoPortSelected", e.what(), e.ErrorCode()};
  } catch (const EOutputBufferTooSmall& e) {
    return {"EOutputBufferTooSmall", e.what(), e.ErrorCode()};
  } catch (const EBufferIsEmpty& e) {
    return {"EBufferIsEmpty", e.what(), e.ErrorCode()};
  } catch (const ENoMoreTriggers& e) {
    return {"ENoMoreTriggers", e.what(), e.ErrorCode()};
  } catch (const EBadTriggerHandle& e) {
    return {"EBadTriggerHandle", e.what(), e.ErrorCode()};
  } catch (const EBadArgument& e) {
    return {"EBadArgument", e.what(), e.ErrorCode()};
  } catch (const EPortNotAssigned& e) {
    return {"EPortNotAssigned", e.what(), e.ErrorCode()};
  } catch (const EInternal& e) {
    return {"EInternal", e.what(), e.ErrorCode()};
  } catch (const EProtocol& e) {
    return {"EProtocol", e.what(), e.ErrorCode()};
  } catch (const EPortException& e) {
    return {"EPortException", e.what(), e.ErrorCode()};
  } catch (const EInOutError& e) {
    return {"EInOutError", e.what(), e.ErrorCode()};
  } catch (const std::bad_alloc&) {
    // Only the class is recorded for std::bad_alloc; the message and code stay empty.
    return {"bad_alloc", {}, 0};
  }
  // Reached only when RaiseForCode returned without raising.
  return {"nothing", {}, 0};
}

// ErrorCode is what the caught exception reports, which differs in sign from Code for the
// EInOutError rows; e.g. -2 gives 2.
struct TRaiseCase {
  int Code;
  const char* Class;
  const char* Message;
  int ErrorCode;
};

void PrintTo(const TRaiseCase& c, std::ostream* out) { *out << c.Code << " " << c.Class; }

class RaiseForCodeTest : public ::testing::TestWithParam<TRaiseCase> {};

TEST_P(RaiseForCodeTest, RaisesTheClassOfTheCode) {
  const TRaiseCase& c = GetParam();
  const TRaised raised = RaiseAndCatch(c.Code);
  EXPECT_EQ(raised.Class, c.Class);
  EXPECT_EQ(raised.Message, c.Message);
  EXPECT_EQ(raised.ErrorCode, c.ErrorCode);
}

// Negative port codes keep their sign in ErrorCode. -2, -5, -100 and -162 come back as positive
// run-time numbers, and -8 is raised as std::bad_alloc. Codes with no class of their own (-1,
// -163, -6005, -6014) fall back to EPortException with a generic message, even where CodeText has
// a text. 0, 5 and 4700 raise nothing, and -6006, -6008 and -6009 all share EProtocol.
INSTANTIATE_TEST_SUITE_P(
    Classes, RaiseForCodeTest,
    ::testing::Values(TRaiseCase{-2001, "EBadId", "ie_BadId - Specified comport doesn't exist", -2001},
                      TRaiseCase{-2007, "ECommNotOpen", "ie_NOpen - device not open", -2007},
                      TRaiseCase{-2008, "EAlreadyOpen", "ie_Open - device already open", -2008},
                      TRaiseCase{-2011, "ENoPortSelected", "The ComNumber property of the TComPort has not been set",
                                 -2011},
                      TRaiseCase{-3006, "EOutputBufferTooSmall", "Output buffer too small for block", -3006},
                      TRaiseCase{-3007, "EBufferIsEmpty", "Buffer is empty", -3007},
                      TRaiseCase{-5001, "ENoMoreTriggers", "No more trigger slots", -5001},
                      TRaiseCase{-5003, "EBadTriggerHandle", "Bad trigger handle", -5003},
                      TRaiseCase{-1002, "EBadArgument", "Bad argument passed to function", -1002},
                      TRaiseCase{-1005, "EPortNotAssigned", "ComPort component not assigned", -1005},
                      TRaiseCase{-1006, "EInternal", "Internal error creating window class", -1006},
                      TRaiseCase{-6006, "EProtocol", "Fatal time out", -6006},
                      TRaiseCase{-6008, "EProtocol", "Too many errors during protocol", -6008},
                      TRaiseCase{-6009, "EProtocol", "Block sequence error in Xmodem", -6009},
                      TRaiseCase{-2, "EInOutError", "File not found", 2},
                      TRaiseCase{-5, "EInOutError", "File access denied", 5},
                      TRaiseCase{-100, "EInOutError", "Attempt to read beyond end of file", 100},
                      TRaiseCase{-162, "EInOutError", "General failure", 162}, TRaiseCase{-8, "bad_alloc", "", 0},
                      TRaiseCase{-1, "EPortException", "Port exception", -1},
                      TRaiseCase{-163, "EPortException", "Port exception", -163},
                      TRaiseCase{-6005, "EPortException", "Port exception", -6005},
                      TRaiseCase{-6014, "EPortException", "Port exception", -6014}, TRaiseCase{0, "nothing", "", 0},
                      TRaiseCase{5, "nothing", "", 0}, TRaiseCase{4700, "nothing", "", 0}),
    [](const auto& info) { return CodeName(info.param.Code); });

// The detail follows the code's text after a colon and a space. The second check ties the format
// to CodeText, so for -32 the message is whatever the system gives plus ": busy".
TEST(RaiseForCode, AppendsTheSystemReasonToTheText) {
  EXPECT_EQ(RaiseAndCatch(-2001, "/dev/ttyS9: No such file or directory").Message,
            "ie_BadId - Specified comport doesn't exist: /dev/ttyS9: No such file or directory");
  EXPECT_EQ(RaiseAndCatch(-32, "busy").Message, CodeText(-32) + ": busy");
}

}  // namespace
}  // namespace chipfeed::port
