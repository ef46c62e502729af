#include "platform/qt/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>

namespace platform {

namespace {

// The self-pipe: the handler writes, the event loop reads. Both ends are
// non-blocking (a full pipe drops the byte, which is fine: one is enough) and
// close on exec, so no child program inherits them.
int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)::write(quit_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void catch_quit_signals() {
  if (quit_pipe[0] >= 0) return;
  if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    quit_pipe[0] = quit_pipe[1] = -1;
    return;  // the signals keep their default effect
  }
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void close_on_quit_signals(QWidget* window) {
  if (quit_pipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char bytes[64];
    while (::read(quit_pipe[0], bytes, sizeof bytes) > 0) {
    }
    window->close();
  });
}

}  // namespace platform
