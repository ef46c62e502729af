// Until the banners are built: nothing is drawn and no task starts.
#include "desktop-kit/src/ui/banners.h"

namespace kit {

ui::Node Banners(const BannersProps&) { return {}; }

}  // namespace kit
