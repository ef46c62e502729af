// A test's own HOME for the MCP tools: settings, project folders and the ambient
// .env search all stay inside a temporary folder, and no store or signing setting
// of the machine's environment leaks in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/settings.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"

namespace mq::test {

class McpHome : public SeamResetTest {
 protected:
  TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv env_vars[9] = {
      {"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt},
      {"APP_STORE_CONNECT_API_KEY_ISSUER_ID", std::nullopt},
      {"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", std::nullopt},
      {"GOOGLE_PLAY_JSON_KEY", std::nullopt},
      {"ANDROID_PACKAGE_NAME", std::nullopt},
      {"ANDROID_KEYSTORE_PATH", std::nullopt},
      {"ANDROID_KEY_ALIAS", std::nullopt},
      {"ANDROID_KEYSTORE_PASSWORD", std::nullopt},
      {"FAL_KEY", std::nullopt},
  };

  void set_recent(std::vector<std::string> folders) {
    Settings s = load_settings();
    s.recent_projects = std::move(folders);
    ASSERT_TRUE(save_settings(s).ok());
  }
};

}  // namespace mq::test
