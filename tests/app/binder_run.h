#pragma once
// chipfeed-bind run as a build step runs it.

#include <QString>
#include <QStringList>

namespace chipfeed::app::test {

struct TBinderRun {
  int Status = -1;  // -1 when it did not end normally
  QString Output;   // standard output and standard error together
};

TBinderRun RunBinder(const QStringList& arguments);

}  // namespace chipfeed::app::test
