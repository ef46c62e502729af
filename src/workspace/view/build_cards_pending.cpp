// Until the doctor and Java cards are built, the Build page mounts these, which
// draw nothing.
#include "src/workspace/view/build_cards.h"

namespace mq {

ui::Node DoctorCard() { return {}; }
ui::Node JavaCard() { return {}; }
ui::Node BuildJavaFix() { return {}; }

}  // namespace mq
