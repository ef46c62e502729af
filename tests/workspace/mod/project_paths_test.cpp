/*
 * Checks how resolve_in_project turns typed text into a path: blanks trimmed, relative text joined
 * to the project, absolute text kept.
 */
#include "src/workspace/mod/project_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

TEST(ProjectPaths, ResolveInProject) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  const fs::path project = "/work/app";
  EXPECT_EQ(resolve_in_project(project, "  "), std::nullopt);
  EXPECT_EQ(resolve_in_project(project, " out/app.aab "), project / "out/app.aab");
  EXPECT_EQ(resolve_in_project(project, "/abs/app.ipa"), fs::path("/abs/app.ipa"));
  EXPECT_EQ(resolve_in_project(project, "~/b/app.ipa"), home / "b/app.ipa");
  // A lone "~" has no slash after it, so it is an ordinary name in the project.
  EXPECT_EQ(resolve_in_project(project, "~"), project / "~");
}

}  // namespace
}  // namespace mq
