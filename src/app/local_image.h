// Local images for the page: the page cannot read the disk, so every local image
// it shows is addressed as "/localimg/" followed by the file's full path,
// percent-encoded, and served by this handler (registered under "localimg").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/local_image_url.h"  // local_image_url, the one encoder of these addresses
#include "ui/runtime.h"
#include "ui/task.h"

namespace mq {

// The path a request URI names: the rest of its path after "/localimg/" (the
// query ignored), percent-decoded ("%" with two hex digits; anything else as it
// stands); empty when the prefix is missing or the bytes are not UTF-8.
std::string local_image_path(std::string_view uri);

// The content type for a path, by its extension as written: "jpg"/"jpeg" give
// "image/jpeg", "webp" "image/webp", everything else "image/png".
std::string_view local_image_content_type(std::string_view path);

// Reads the file (blocking): 200 with its bytes and content type; 404 when it
// cannot be read (missing, no access, a folder, an empty path); 403 for a file
// that is not an image by its extension (png, jpg, jpeg, webp in any letter case).
// No CORS header: the page is same-origin.
ui::AssetResponse read_local_image(const std::string& path);

// The page's request handler: decodes the path and answers from a UI task, so the
// read runs on the blocking pool and the handler returns at once.
void serve_local_image(const ui::AssetRequest& request, ui::AssetResponder responder);

// The task serve_local_image starts.
ui::Task<void> local_image_response(std::string path, ui::AssetResponder responder);

}  // namespace mq
