#include "tests/app/binder_run.h"

#include <QProcess>

namespace chipfeed::app::test {

namespace {
// Generous: on a loaded two-core machine a process start alone may take seconds.
constexpr int kBinderPatienceMs = 60000;
}  // namespace

TBinderRun RunBinder(const QStringList& arguments) {
  QProcess binder;
  binder.setProcessChannelMode(QProcess::MergedChannels);
  binder.start(QStringLiteral(CHIPFEED_BIND_PATH), arguments);
  TBinderRun run;
  if (!binder.waitForFinished(kBinderPatienceMs)) {
    binder.kill();
    binder.waitForFinished();
    run.Output = "chipfeed-bind did not end: " + binder.errorString();
    return run;
  }
  run.Output = QString::fromLocal8Bit(binder.readAll());
  if (binder.exitStatus() == QProcess::NormalExit) run.Status = binder.exitCode();
  return run;
}

}  // namespace chipfeed::app::test
