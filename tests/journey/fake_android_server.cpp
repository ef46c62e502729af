// A test-only program that lays out the build tests' fake Android toolchain for the
// journeys' real binary: an SDK with an NDK and build tools (fake zipalign and
// apksigner), a fake `dx` that generates a Gradle project whose fake `gradlew`
// signs the bundle with the real jarsigner. Prints one JSON line (the SDK, the
// CARGO_HOME holding dx, the folder to put first on PATH), keeps the toolchain
// until its standard input closes, then prints the command lines the fakes saw.
#include <cstdio>
#include <iostream>
#include <string>

#include "src/core/json.h"
#include "tests/workspace/android_build/fake_android.h"

int main() {
  mq::test::FakeAndroid fake("weatherpro");
  // The doctor's other checks: the target platform and Rust's Android targets.
  std::filesystem::create_directories(fake.sdk() / "platforms" / "android-36");
  mq::Json out = mq::Json::object();
  out["root"] = fake.root().string();
  out["sdk"] = fake.sdk().string();
  out["cargo_home"] = (fake.root() / "cargo").string();
  out["bin"] = (fake.root() / "bin").string();
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  for (const std::string& call : fake.calls()) std::printf("call: %s\n", call.c_str());
  std::fflush(stdout);
  return 0;
}
