// The window's root until the application's own root component takes over: a
// heading, a button that counts its clicks, and the "/localimg/" handler.
#pragma once

#include "ui/node.h"

namespace mq {

ui::Node PlaceholderRoot();

}  // namespace mq
