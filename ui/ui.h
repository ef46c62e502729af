// The UI layer in one include: nodes, signals and memos, hooks, tasks and their
// awaitables, the runtime. Tests add "ui/headless.h".
#pragma once

#include "ui/async.h"
#include "ui/dialog.h"
#include "ui/executor.h"
#include "ui/hooks.h"
#include "ui/node.h"
#include "ui/runtime.h"
#include "ui/signal.h"
#include "ui/task.h"
