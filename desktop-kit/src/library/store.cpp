#include "desktop-kit/src/library/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "desktop-kit/src/telemetry_dates.h"
#include "platform/known_folders.h"
#include "src/core/civil_time.h"
#include "src/core/environment.h"
#include "src/core/files.h"

namespace kit {

namespace {

using mq::make_error;
using mq::os_error_text;

// Writes all of `bytes` to the descriptor, retrying after signals.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool media_kind(ItemKind kind) {
  return kind == ItemKind::Video || kind == ItemKind::Audio || kind == ItemKind::Image;
}

}  // namespace

std::optional<fs::path> library_dir() {
  if (auto value = mq::env_var("ORTAVELA_LIBRARY"); value && !value->empty()) {
    return fs::path(*value);
  }
  if (auto config = platform::config_dir()) return *config / "ortavela" / "library";
  return std::nullopt;
}

std::string item_file_name(std::string_view id) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : id) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}.json", hash);
}

// The shared atomic write names its temporary files after the target with a
// counter; item files keep "<hash>.<pid>.tmp", which other apps of the maker
// recognise as no item file, so the library has this small write of its own.
Status write_item(const fs::path& folder, const Item& item) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(os_error_text(ec));
  const std::string name = item_file_name(item.id);
  const fs::path target = folder / name;
  const fs::path temp =
      folder / fmt::format("{}.{}.tmp", name.substr(0, name.size() - 5), ::getpid());
  const std::string text = item_file_text(item);

  // A temporary file a killed writer left behind is replaced, never written
  // through: whatever stands at that name goes first.
  ::unlink(temp.c_str());
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(os_error_text(errno));
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  };
  if (!write_all(fd, text) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

Result<Item> load_item(const fs::path& folder, std::string_view id) {
  auto text = mq::read_file_or_error(folder / item_file_name(id));
  if (!text) return make_error(text.error());
  return parse_item(*text);
}

std::optional<Item> find_item(std::string_view id) {
  const auto folder = library_dir();
  if (!folder) return std::nullopt;
  auto item = load_item(*folder, id);
  if (!item) return std::nullopt;
  return std::move(item).value();
}

std::vector<Item> read_all_items(fs::directory_iterator listing) {
  std::vector<Item> items;
  std::error_code ec;
  for (auto it = std::move(listing); it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto text = mq::read_file_bytes(path);
    if (!text) continue;
    auto item = parse_item(*text);
    if (item) items.push_back(std::move(item).value());
  }
  return items;
}

std::vector<Item> list_items(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return {};
  std::vector<Item> items = read_all_items(std::move(listing));
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.updated > b.updated;
  });
  return items;
}

std::vector<Item> calendar_items() {
  const auto folder = library_dir();
  if (!folder) return {};
  return list_items(*folder);
}

Result<Item> record_item(const fs::path& folder, Item item) {
  item.auto_status = item.status;
  auto stored_or = load_item(folder, item.id);
  if (stored_or) {
    const Item& stored = *stored_or;
    merge_tags(item.tags, stored.tags);
    merge_links(item.links, stored.links);
    if (item.notes.empty()) item.notes = stored.notes;
    if (!item.url) item.url = stored.url;
    // A media item's stored status stands while the app repeats its last report or
    // reports a stage not past it; a post's status is always its app's.
    if (media_kind(item.kind) &&
        (item.status == stored.auto_status || item.status <= stored.status)) {
      item.status = stored.status;
      item.manual = stored.manual;
      item.date = stored.date;
    }
    item.updated = stored.updated;
    if (item == stored) return item;
  }
  item.updated = now_seconds();
  MQ_TRY(write_item(folder, item));
  return item;
}

std::string today_text() {
  const std::time_t now = static_cast<std::time_t>(mq::now_unix());
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return mq::utc_text(mq::now_unix()).substr(0, 10);
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}


}  // namespace kit
