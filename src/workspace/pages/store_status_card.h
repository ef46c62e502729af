// The card "In the stores now" of the Submit step: what both stores hold for the
// app when the user asks, and links to the two web consoles for what their APIs
// do not report. Its rows and status live as long as the card.
#pragma once

#include "ui/node.h"

namespace mq {

// The web consoles the card links to.
inline constexpr const char* kPlayConsoleUrl = "https://play.google.com/console";
inline constexpr const char* kAppStoreConnectUrl = "https://appstoreconnect.apple.com/";

ui::Node StoreStatusCard();

}  // namespace mq
