// The Build page's prerequisite cards, mounted without props at the top of the
// page (doctor, Java) and after its status card (the Java fix after a failed
// build). Each reads `Ws` from the context.
#pragma once

#include "ui/node.h"

namespace mq {

ui::Node DoctorCard();
ui::Node JavaCard();
ui::Node BuildJavaFix();

}  // namespace mq
