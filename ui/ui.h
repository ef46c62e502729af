// The UI layer in one include: nodes, signals and memos, hooks, resources, tasks
// and their awaitables, the runtime. Tests add "ui/headless.h".
//
// How to write a page, with one complete example: docs/writing_pages.md. In short:
// - a page is a component, `ui::Node Page(const PageProps& p)`; props with
//   operator== spare renders (ui/node.h);
// - state lives in hooks, listed in ui/hooks.h; a prop read inside a hook goes
//   through use_reactive;
// - what a page loads per selection is a use_resource (ui/resource.h), long work
//   a task (ui/async.h) that reports with Signal::try_set once the page may be gone;
// - events take options: {.prevent_default = true}, {.stop_propagation = true};
// - a component that throws shows an error card with "Try again" in its place.
#pragma once

#include "ui/async.h"
#include "ui/dialog.h"
#include "ui/executor.h"
#include "ui/hooks.h"
#include "ui/node.h"
#include "ui/resource.h"
#include "ui/runtime.h"
#include "ui/signal.h"
#include "ui/task.h"
