/*
 * Puts the application's constants and HTTP function into one record.
 */
#include "src/app/kit_glue.h"

#include "src/app/kit_http.h"

namespace mq {

kit::KitApp marquelind_kit_app() {
  return kit::KitApp{kAppId, kAppName, kAppVersion, kTelemetryFolder, http_request_for_kit};
}

}  // namespace mq
