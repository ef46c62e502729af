// The process-wide state that tests replace, put back to where a test starts: Java
// discovery's cached scan and chosen JDK, the folders searched for the ambient
// ".env", the clock, the log sink, the store endpoints and telemetry's
// per-process flags.
#pragma once

#include <gtest/gtest.h>

#include "src/workspace/mod/env_files.h"
#include "src/workspace/stores/store_endpoints.h"

namespace mq::test {

// While alive: no Java scan cached and the automatic Java choice, no ambient
// ".env" folder searched, the system clock, no log sink, the published store
// endpoints, and no login-shell values or app-started flag in telemetry. It sets
// them when made and again when it goes, so a test neither sees what an earlier
// one left nor leaves anything behind. Make it before anything that replaces one
// of them (a base class or the first member), so that it is undone last.
// The kit's services record needs nothing here: only ScopedServiceApp replaces it,
// and that puts it back itself.
class SeamReset {
 public:
  SeamReset();
  ~SeamReset();
  SeamReset(const SeamReset&) = delete;
  SeamReset& operator=(const SeamReset&) = delete;

 private:
  ScopedAmbientEnvFolders no_ambient_env_;
  ScopedStoreEndpoints published_endpoints_{StoreEndpoints{}};
};

// A fixture base whose tests start, and end, with the seams reset.
class SeamResetTest : public ::testing::Test {
 private:
  SeamReset seams_;
};

}  // namespace mq::test
