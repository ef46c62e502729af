/*
 * Converts bytes to base64 text and back by moving bits between groups of 8 and groups of 6. Both
 * encoders share one routine and differ only in alphabet and padding; decoding takes the URL
 * alphabet alone, so "=" is refused as a character.
 */
#include "src/core/base64url.h"

namespace mq {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes to four characters of `alphabet`; a short last group gives two or
// three characters, filled up with "=" when `pad`.
std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Room for the padded length: 4 bytes give (4 + 2) / 3 * 4 = 8, of which the unpadded form uses
  // 6.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing bytes count as zero bits: the single byte "M" (77) gives indexes 19 and 16, so
    // "TQ".
    unsigned v = at(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kAlphabet, false); }

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandardAlphabet, true); }

Result<std::string> base64url_decode(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    std::size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return make_error("invalid base64url character");
    // Bits already written out may shift off the top; fewer than 8 are still pending.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Two or three trailing characters leave 4 or 2 filler bits; a lone one leaves 6, too few for a
  // byte.
  if (bits >= 6) return make_error("invalid base64url length");
  return out;
}

}  // namespace mq
