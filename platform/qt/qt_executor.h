// The window's executor: jobs and timers on the Qt event loop of the main thread.
#pragma once

#include <QObject>

#include "ui/executor.h"

namespace platform {

class QtExecutor final : public ui::Executor {
 public:
  QtExecutor();
  ~QtExecutor() override;

  void post(ui::Job job) override;
  void post_after(ui::Duration delay, ui::Job job) override;
  ui::TimePoint now() const override;

 private:
  QObject* context_;  // lives on the main thread; jobs run in its thread
};

}  // namespace platform
