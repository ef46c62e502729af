// The App step's check that the project's own files (store links, data paths,
// package constants, the ".env" override) use the project's Android package, with
// one button that rewrites every other name found.
#pragma once

#include "ui/node.h"

namespace mq {

// Draws nothing while the project has no Android package.
ui::Node IdentifiersCard();

}  // namespace mq
