/*
 * Answers the page's image requests from the disk. serve_local_image decodes the address and
 * spawns a task; the task reads the file on the blocking pool and passes the result to the
 * responder. Refusals travel the same way, as a response with a status and no body, and an address
 * that cannot be decoded becomes an empty path, which ends as 404.
 */
#include "src/app/local_image.h"

#include <system_error>

#include "src/core/files.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace mq {
namespace {

constexpr std::string_view kPrefix = kLocalImagePrefix;

// Returns -1 for a character that is not a hex digit, which the decoder uses as its test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view extension_of(std::string_view path) {
  // Looks at the last path component alone, so the dot in "/a.b/photo" does not make an extension.
  std::string_view name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".png" has none, while "a.b.png" gives
  // "png".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_image_extension(std::string_view ext) {
  std::string lower = ascii_lower(ext);
  return lower == "png" || lower == "jpg" || lower == "jpeg" || lower == "webp";
}

}  // namespace

std::string local_image_path(std::string_view uri) {
  std::string_view path = uri.substr(0, uri.find_first_of("?#"));
  if (path.empty()) path = "/";
  if (!starts_with(path, kPrefix)) return {};
  std::string_view encoded = path.substr(kPrefix.size());
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space, and the two digits are skipped. A cut-off "%4" at
    // the end or "%zz" is copied as it stands.
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
        hex_value(encoded[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  // Checked after decoding, since escapes can form bytes that the address itself did not show: a
  // lone "%FF" is refused.
  if (!is_valid_utf8(out)) return {};
  return out;
}

std::string_view local_image_content_type(std::string_view path) {
  std::string_view ext = extension_of(path);
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  return "image/png";
}

ui::AssetResponse read_local_image(const std::string& path) {
  ui::AssetResponse response;
  if (path.empty()) {
    response.status = 404;
    return response;
  }
  std::error_code ec;
  // Folders are sorted out before the extension test, so a folder named "x.png" gives 404, not
  // 403. A failed check counts as not a folder and goes on.
  if (std::filesystem::is_directory(path, ec)) {
    response.status = 404;
    return response;
  }
  // Tested before the file is opened, so "notes.txt" gives 403 whether or not it exists.
  if (!is_image_extension(extension_of(path))) {
    response.status = 403;
    return response;
  }
  auto bytes = read_file_bytes(path, kImageFileCap);
  if (!bytes) {
    response.status = 404;
    return response;
  }
  response.headers.emplace_back("Content-Type", std::string(local_image_content_type(path)));
  response.body = std::move(*bytes);
  return response;
}

ui::Task<void> local_image_response(std::string path, ui::AssetResponder responder) {
  auto read = [path = std::move(path)] { return read_local_image(path); };
  ui::AssetResponse response = co_await ui::run_blocking(std::move(read));
  responder(std::move(response));
}

void serve_local_image(const ui::AssetRequest& request, ui::AssetResponder responder) {
  ui::spawn(local_image_response(local_image_path(request.uri), std::move(responder)));
}

}  // namespace mq
