/*
 * Drops terminal escapes, reads hexadecimal colours, and decides from what a folder holds which
 * script it has and whether it is a Dioxus project. The marker check goes through the script
 * lookup, so both mean the same file.
 */
#include "src/workspace/mod/main_helpers.h"

#include <system_error>

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr char kEsc = '\x1B';

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // Bytes above 0xF4 fail this test and get 1 from the next one; continuation bytes and 0xC0 or
  // 0xC1 reach the last return.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != kEsc) {
      out.push_back(text[i++]);
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone ESC at the end
    if (text[i + 1] == '[') {
      // Parameters and intermediates run up to the final byte '@'..'~'; bytes of
      // multi-byte characters are never final.
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
      // A sequence that never reaches its final byte swallows the rest of the text.
      i = j < text.size() ? j + 1 : text.size();
      continue;
    }
    // The character after ESC is dropped whole, so no continuation bytes stay behind; the minimum
    // covers a text cut inside it.
    const std::size_t next = i + 1;
    i = std::min(text.size(), next + sequence_length(static_cast<unsigned char>(text[next])));
  }
  return out;
}

std::optional<fs::path> find_build_script(const fs::path& folder, std::string_view name) {
  std::string_view stem = name;
  // Only ".sh" is cut: "x.bat" would be looked for as "x.bat.cmd" and so on.
  if (ends_with(stem, ".sh")) stem.remove_suffix(3);
  for (std::string_view ending : {".cmd", ".bat", ".ps1", ".sh"}) {
    fs::path candidate = folder / (std::string(stem) + std::string(ending));
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

bool script_has_marker(const fs::path& folder, std::string_view name) {
  const auto script = find_build_script(folder, name);
  if (!script) return true;
  // A .cmd, .bat or .ps1 script is found before a .sh one of the same stem, so it gives false even
  // with a marked .sh beside it.
  if (script->extension() != ".sh") return false;
  const auto text = read_utf8_file(*script);
  if (!text) return false;
  return text->find("Marquelind") != std::string::npos ||
         text->find("Framequill") != std::string::npos;
}

std::optional<RgbaColor> parse_hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() % 2 != 0 || text.size() < 6) return std::nullopt;
  std::uint8_t bytes[3] = {};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Pairs past the third must still be hex digits but are not stored: "#1A2B3C80" gives 26, 43,
    // 60.
    if (i / 2 < 3) bytes[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return RgbaColor{bytes[0], bytes[1], bytes[2], 255};
}

bool is_dioxus_project(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder / "Dioxus.toml", ec)) return true;
  const auto cargo = read_utf8_file(folder / "Cargo.toml");
  return cargo && cargo->find("dioxus") != std::string::npos;
}

}  // namespace mq
