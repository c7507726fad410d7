#pragma once
// A notice receiver that writes down what reaches it ("status 1", "next", "log 4",
// "error -6008", "finish 0") and answers next-file requests with a name the test chose.

#include <functional>
#include <string>
#include <vector>

#include "protocol/notice_channel.h"

namespace chipfeed::protocol::testing {

class TRecordingReceiver : public TNoticeReceiver {
 public:
  int HandleNotice(TNotice& notice) override;

  // What the next-file request answers; empty means no file.
  std::string NextFileName;
  // Runs after a notice has been written down (for re-entrance tests).
  std::function<void(const TNotice&)> AfterNotice;

  const std::vector<std::string>& Records() const { return m_records; }
  // The records without the running status notices ("status 0"), which depend on pacing.
  std::vector<std::string> Milestones() const;
  bool Has(const std::string& record) const;
  std::vector<int> FinishCodes() const;
  std::vector<int> ErrorCodes() const;
  void Clear() { m_records.clear(); }

 private:
  std::vector<std::string> m_records;
};

}  // namespace chipfeed::protocol::testing
