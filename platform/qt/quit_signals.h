// SIGTERM and SIGINT in window mode: instead of ending the process on the spot
// (which leaves the web engine's helper processes behind), they close the main
// window through the event loop, as its close button would, so the loop ends
// normally and the engine shuts its helpers down.
#pragma once

class QWidget;

namespace platform {

// Catches SIGTERM and SIGINT from now on; a signal that comes before a window
// watches for it waits for that window. Call once, before the application object
// is made. The handler only writes a byte to a pipe (the self-pipe pattern).
void catch_quit_signals();

// Closes `window` on the event loop when SIGTERM or SIGINT has come (or came
// already). Needs the application object.
void close_on_quit_signals(QWidget* window);

}  // namespace platform
