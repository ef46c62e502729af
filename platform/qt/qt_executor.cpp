/*
 * Turns jobs into queued calls on one QObject, so they run in the thread that made the executor,
 * whichever thread posts them.
 */
#include "platform/qt/qt_executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace platform {

QtExecutor::QtExecutor() : context_(new QObject()) {}

// Jobs still queued for the context are dropped with it.
QtExecutor::~QtExecutor() { delete context_; }

void QtExecutor::post(ui::Job job) {
  QMetaObject::invokeMethod(context_, [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

void QtExecutor::post_after(ui::Duration delay, ui::Job job) {
  // Rounded up so that a job is not early: 1.2 ms becomes 2.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  QObject* ctx = context_;
  auto start = [ctx, ms, job = std::move(job)]() mutable {
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, ctx, std::move(job));
  };
  if (QThread::currentThread() == context_->thread()) {
    start();
  } else {
    QMetaObject::invokeMethod(context_, std::move(start), Qt::QueuedConnection);
  }
}

ui::TimePoint QtExecutor::now() const { return ui::Clock::now(); }

}  // namespace platform
