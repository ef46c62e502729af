// Where the store requests go. The published service addresses are the defaults;
// tests point them at servers on this machine.
#pragma once

#include <string>

namespace mq {

struct StoreEndpoints {
  // The App Store Connect API host; request paths begin with "/v1".
  std::string app_store_connect = "https://api.appstoreconnect.apple.com";
  // The Play Developer API host (paths under "/androidpublisher/v3/applications").
  std::string play_api = "https://androidpublisher.googleapis.com";
  // The host of Play media uploads (paths under "/upload/androidpublisher/v3/applications").
  std::string play_upload = "https://androidpublisher.googleapis.com";
  // Google's OAuth 2.0 token endpoint, also the assertion's audience.
  std::string google_token = "https://oauth2.googleapis.com/token";
  // The OAuth scope of the Android Publisher API.
  std::string play_scope = "https://www.googleapis.com/auth/androidpublisher";
  // The Play Console's web address, named in advice texts.
  std::string play_console = "https://play.google.com/console";
};

// The endpoints in force (a copy: requests take what they need when they start).
StoreEndpoints store_endpoints();

// Replaces the endpoints while alive and restores the previous ones after.
class ScopedStoreEndpoints {
 public:
  explicit ScopedStoreEndpoints(StoreEndpoints endpoints);
  ~ScopedStoreEndpoints();
  ScopedStoreEndpoints(const ScopedStoreEndpoints&) = delete;
  ScopedStoreEndpoints& operator=(const ScopedStoreEndpoints&) = delete;

 private:
  StoreEndpoints previous_;
};

}  // namespace mq
