/*
 * Turns each notice into a text record such as "error -6006" or "next", so a test can compare, in
 * order, what arrived. The query methods then filter or parse that one list. HandleNotice answers
 * 1 only for a next-file request while NextFileName is set, and writes that name into the notice
 * first. AfterNotice runs after the record is stored, so the hook already sees the notice counted.
 */
#include "tests/protocol/recording_receiver.h"

#include <algorithm>

namespace chipfeed::protocol::testing {
namespace {

// Keeps the records that start with the prefix and parses the rest as a number. For example,
// "finish -6008" with the prefix "finish " gives -6008. std::stoi throws if the rest is not a
// number.
std::vector<int> CodesOf(const std::vector<std::string>& records, const std::string& prefix) {
  std::vector<int> codes;
  for (const auto& r : records) {
    // rfind at position 0 tests only for a match at the very start of the record.
    if (r.rfind(prefix, 0) == 0) codes.push_back(std::stoi(r.substr(prefix.size())));
  }
  return codes;
}

}  // namespace

int TRecordingReceiver::HandleNotice(TNotice& notice) {
  int answer = 0;
  switch (notice.Kind) {
    case TNoticeKind::Status: m_records.push_back("status " + std::to_string(notice.Code)); break;
    case TNoticeKind::Log: m_records.push_back("log " + std::to_string(notice.Code)); break;
    case TNoticeKind::Error: m_records.push_back("error " + std::to_string(notice.Code)); break;
    case TNoticeKind::Finish: m_records.push_back("finish " + std::to_string(notice.Code)); break;
    case TNoticeKind::NextFile:
      m_records.push_back("next");
      // An empty NextFileName leaves the notice's FileName untouched and answers 0.
      if (!NextFileName.empty()) {
        notice.FileName = NextFileName;
        answer = 1;
      }
      break;
    default: m_records.push_back("other"); break;
  }
  if (AfterNotice) AfterNotice(notice);
  return answer;
}

std::vector<std::string> TRecordingReceiver::Milestones() const {
  std::vector<std::string> out;
  std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(out),
               [](const std::string& r) { return r != "status 0"; });
  return out;
}

bool TRecordingReceiver::Has(const std::string& record) const {
  return std::find(m_records.begin(), m_records.end(), record) != m_records.end();
}

std::vector<int> TRecordingReceiver::FinishCodes() const { return CodesOf(m_records, "finish "); }
std::vector<int> TRecordingReceiver::ErrorCodes() const { return CodesOf(m_records, "error "); }

}  // namespace chipfeed::protocol::testing
