// A host for the UI benches: serialises every patch as the window host does and
// counts its operations, bytes and evaluated scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/ui.h"

namespace bench {

class JsonHost final : public ui::Host {
 public:
  void apply(const ui::Patch& patch) override {
    ops += patch.size();
    bytes += ui::patch_json(patch).size();
  }
  void eval(std::uint64_t, const std::string&) override { ++scripts; }
  void send_to_eval(std::uint64_t, const std::string&) override {}
  void drop_eval(std::uint64_t) override {}
  std::size_t ops = 0;
  std::size_t bytes = 0;
  std::size_t scripts = 0;
};

}  // namespace bench
