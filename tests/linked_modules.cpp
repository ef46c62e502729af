// Programs that link the layers themselves (the tests, the benchmarks) carry the
// modules' code: platform::open_module hands out these tables instead of opening
// the module files, which lie beside the program's own executable.
#include "platform/credentials.h"
#include "platform/http_transfer.h"
#include "platform/module.h"
#include "src/imaging/imaging_module.h"

namespace {

[[maybe_unused]] const bool kProvided = [] {
  platform::provide_module(mq::kImagingModuleFile, marquelind_imaging_module());
  platform::provide_module(platform::kHttpModuleFile, marquelind_http_module());
  platform::provide_module(platform::kKeyringModuleFile, marquelind_keyring_module());
  return true;
}();

}  // namespace
