// A test-only program that serves the loopback store fake for the journeys: App
// Store Connect, the Play Developer API, its uploads and Google's token endpoint
// on one 127.0.0.1 port, every request held to the fake's table of operations
// and its rules. The stores keep what the program made (versions, localizations,
// tracks), so a second release finds the first one's results.
//
// Prints the base address on the first line of its output, then reads commands,
// one a line, each answered by a line "ok: {command}":
//   key {key id} {path of the .p8}   from now on App Store Connect tokens are
//                                    verified against that key's public half
//   bundle {versionCode}             the bundles uploaded from now on hold this
//                                    versionCode (Play reads it from the bundle;
//                                    the journey's fake build writes none there)
//   release                          the version being prepared goes live
//                                    (READY_FOR_SALE) and the Play releases
//                                    complete, as App Review and a rollout would
// When its standard input closes, prints each operation it served and each
// request off the table or against the rules ("violation: …"), and exits 1 when
// there was one.
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/store_fake.h"

namespace {

using Json = nlohmann::json;
using mq::test::StoreServer;
using Reply = mq::test::StoreFake::Reply;

// What the two stores hold of the journey's app.
struct Stores {
  struct Version {
    std::string id;
    std::string version_string;
    std::string state;
    std::string created;
  };
  std::mutex mutex;
  std::vector<Version> versions{{"ver-1", "1.1.0", "PREPARE_FOR_SUBMISSION", "2026-12-01T00:00:00Z"}};
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> localizations{
      {"ver-1", {{"loc-ver-1-en-US", "en-US"}}}};  // version → (id, locale)
  std::vector<Json> releases;                       // the internal track's
  int next_id = 1;
  int bundle_code = 1;

  std::string fresh(const std::string& prefix) { return prefix + "-" + std::to_string(next_id++); }
};

Reply json_reply(int status, std::function<Json(const httplib::Request&)> make) {
  return [status, make](const httplib::Request& req, httplib::Response& res) {
    res.status = status;
    res.set_content(make(req).dump(), "application/json");
  };
}

// The public half of a private key in PEM, or "" when it cannot be read.
std::string public_half(const std::string& private_pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size())),
                                              BIO_free);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr);
  if (!key) return "";
  std::string out = mq::test::pem_of(key, false);
  EVP_PKEY_free(key);
  return out;
}

std::string string_at(const Json& value, const Json::json_pointer& at) {
  return value.contains(at) && value[at].is_string() ? value[at].get<std::string>() : "";
}

}  // namespace

int main() {
  mq::test::StoreFake fake;
  Stores stores;
  const std::string app =
      R"({"data":[{"type":"apps","id":"1500000001","attributes":{"bundleId":"com.ortavela.weatherpro",)"
      R"("name":"Weather Pro","primaryLocale":"en-US","sku":"weatherpro"}}],"links":{}})";
  fake.on("apps.list", {StoreServer::json(200, app)});
  fake.on("google.token", {StoreServer::json(200, R"({"access_token":"ya29.journey","expires_in":3600,)"
                                                  R"("token_type":"Bearer"})")});
  fake.on("edits.insert", {StoreServer::json(200, R"({"id":"edit-1","expiryTimeSeconds":"4102444800"})")});
  fake.on("edits.delete", {StoreServer::empty(204)});

  // Google Play: the listing (texts and images) and the releases of the internal track.
  fake.on("edits.listings.update", {StoreServer::json(200, R"({"language":"en-US"})")});
  fake.on("edits.images.deleteall", {StoreServer::json(200, R"({"deleted":[]})")});
  fake.on("edits.images.upload", {StoreServer::json(200, R"({"image":{"id":"img-1"}})")});
  fake.on("edits.tracks.list", {json_reply(200, [&](const httplib::Request&) {
            std::lock_guard lock(stores.mutex);
            Json tracks = Json::array();
            if (!stores.releases.empty()) tracks.push_back({{"track", "internal"}, {"releases", stores.releases}});
            return Json{{"tracks", tracks}};
          })});
  fake.on("edits.bundles.upload", {json_reply(200, [&](const httplib::Request&) {
            std::lock_guard lock(stores.mutex);
            return Json{{"versionCode", stores.bundle_code}};
          })});
  fake.on("edits.tracks.update", {json_reply(200, [&](const httplib::Request& req) {
            Json body = Json::parse(req.body, nullptr, false);
            std::lock_guard lock(stores.mutex);
            // A new release on the track supersedes the completed one before it.
            if (body.is_object() && body.contains("releases") && body["releases"].is_array()) {
              for (const Json& release : body["releases"]) stores.releases.insert(stores.releases.begin(), release);
            }
            return Json{{"track", "internal"}};
          })});
  fake.on("edits.commit", {StoreServer::json(200, R"({"id":"edit-1"})")});

  // App Store Connect: the versions, their texts, the app's names, the screenshots.
  fake.on("apps.appStoreVersions", {json_reply(200, [&](const httplib::Request&) {
            std::lock_guard lock(stores.mutex);
            Json data = Json::array();
            // Oldest first: the program must not rely on the order.
            for (const Stores::Version& v : stores.versions) {
              data.push_back({{"type", "appStoreVersions"},
                              {"id", v.id},
                              {"attributes",
                               {{"versionString", v.version_string},
                                {"appStoreState", v.state},
                                {"createdDate", v.created}}}});
            }
            return Json{{"data", data}};
          })});
  fake.on("appStoreVersions.create", {json_reply(201, [&](const httplib::Request& req) {
            Json body = Json::parse(req.body, nullptr, false);
            std::lock_guard lock(stores.mutex);
            const std::string id = "ver-" + std::to_string(stores.versions.size() + 1);
            stores.versions.push_back({id, string_at(body, "/data/attributes/versionString"_json_pointer),
                                       "PREPARE_FOR_SUBMISSION", "2026-12-27T00:00:00Z"});
            // A new version starts with the languages of the one before it.
            for (const auto& [unused, locale] : stores.localizations[stores.versions[stores.versions.size() - 2].id]) {
              stores.localizations[id].emplace_back("loc-" + id + "-" + locale, locale);
            }
            return Json{{"data", {{"type", "appStoreVersions"}, {"id", id}}}};
          })});
  fake.on("appStoreVersions.localizations", {json_reply(200, [&](const httplib::Request& req) {
            const std::string path = req.path;
            const std::string version = path.substr(std::string("/v1/appStoreVersions/").size(),
                                                    path.rfind('/') - std::string("/v1/appStoreVersions/").size());
            std::lock_guard lock(stores.mutex);
            Json data = Json::array();
            for (const auto& [id, locale] : stores.localizations[version]) {
              data.push_back({{"type", "appStoreVersionLocalizations"}, {"id", id}, {"attributes", {{"locale", locale}}}});
            }
            return Json{{"data", data}};
          })});
  fake.on("appStoreVersionLocalizations.update", {StoreServer::json(200, R"({"data":{"id":"loc"}})")});
  fake.on("appStoreVersionLocalizations.create", {json_reply(201, [&](const httplib::Request& req) {
            Json body = Json::parse(req.body, nullptr, false);
            const std::string version = string_at(body, "/data/relationships/appStoreVersion/data/id"_json_pointer);
            const std::string locale = string_at(body, "/data/attributes/locale"_json_pointer);
            std::lock_guard lock(stores.mutex);
            const std::string id = "loc-" + version + "-" + locale;
            stores.localizations[version].emplace_back(id, locale);
            return Json{{"data", {{"type", "appStoreVersionLocalizations"}, {"id", id}}}};
          })});
  fake.on("apps.appInfos",
          {StoreServer::json(200, R"({"data":[{"id":"info-1","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})")});
  fake.on("appInfos.localizations",
          {StoreServer::json(200, R"({"data":[{"id":"ai-en","attributes":{"locale":"en-US"}}]})")});
  fake.on("appInfoLocalizations.update", {StoreServer::json(200, R"({"data":{"id":"ai-en"}})")});
  fake.on("appInfoLocalizations.create", {StoreServer::json(201, R"({"data":{"id":"ai-fr"}})")});
  fake.on("appStoreVersionLocalizations.screenshotSets", {StoreServer::json(200, R"({"data":[]})")});
  fake.on("appScreenshotSets.create", {json_reply(201, [&](const httplib::Request&) {
            std::lock_guard lock(stores.mutex);
            return Json{{"data", {{"type", "appScreenshotSets"}, {"id", stores.fresh("set")}}}};
          })});
  fake.on("appScreenshotSets.screenshots", {StoreServer::json(200, R"({"data":[]})")});
  const std::string upload_url = fake.url("/asset-upload/asset-1");
  fake.on("appScreenshots.create", {json_reply(201, [&](const httplib::Request&) {
            std::lock_guard lock(stores.mutex);
            Json operation = {{"method", "PUT"},
                              {"url", upload_url},
                              {"requestHeaders", {{{"name", "Content-Type"}, {"value", "image/png"}}}}};
            return Json{{"data",
                         {{"type", "appScreenshots"},
                          {"id", stores.fresh("shot")},
                          {"attributes", {{"uploadOperations", Json::array({operation})}}}}}};
          })});
  fake.on("screenshot.chunk", {StoreServer::empty(200)});
  fake.on("appScreenshots.update", {StoreServer::json(200, R"({"data":{"id":"shot"}})")});
  fake.on("appScreenshots.get", {json_reply(200, [](const httplib::Request& req) {
            return Json{{"data",
                         {{"type", "appScreenshots"},
                          {"id", req.path.substr(req.path.rfind('/') + 1)},
                          {"attributes", {{"assetDeliveryState", {{"state", "COMPLETE"}, {"errors", Json::array()}}}}}}}};
          })});

  // App Review: the processed build of the version asked for, attached to the version and submitted.
  fake.on("builds.list", {json_reply(200, [](const httplib::Request& req) {
            const std::string build = req.has_param("filter[version]") ? req.get_param_value("filter[version]") : "";
            return Json{{"data",
                         {{{"type", "builds"},
                           {"id", "build-" + build},
                           {"attributes",
                            {{"version", build}, {"processingState", "VALID"}, {"usesNonExemptEncryption", false}}}}}}};
          })});
  fake.on("builds.update", {StoreServer::json(200, R"({"data":{"id":"build"}})")});
  fake.on("appStoreVersions.build", {StoreServer::empty(204)});
  fake.on("reviewSubmissions.list", {StoreServer::json(200, R"({"data":[]})")});
  fake.on("reviewSubmissions.create", {json_reply(201, [&](const httplib::Request&) {
            std::lock_guard lock(stores.mutex);
            return Json{{"data", {{"type", "reviewSubmissions"}, {"id", stores.fresh("sub")}}}};
          })});
  fake.on("reviewSubmissionItems.create", {StoreServer::json(201, R"({"data":{"id":"item-1"}})")});
  fake.on("reviewSubmissions.update", {StoreServer::json(200, R"({"data":{"id":"sub"}})")});

  std::printf("%s\n", fake.url().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "key") {
      std::string key_id, path;
      words >> key_id >> path;
      std::ifstream file(path);
      std::stringstream text;
      text << file.rdbuf();
      const std::string pem = public_half(text.str());
      if (pem.empty()) {
        std::printf("error: cannot read the key at %s\n", path.c_str());
        std::fflush(stdout);
        continue;
      }
      fake.verify_tokens(pem, key_id);
    } else if (command == "bundle") {
      std::lock_guard lock(stores.mutex);
      words >> stores.bundle_code;
    } else if (command == "release") {
      std::lock_guard lock(stores.mutex);
      for (Stores::Version& v : stores.versions) {
        if (v.state == "PREPARE_FOR_SUBMISSION") {
          v.state = "READY_FOR_SALE";
          fake.set_version_state(v.id, v.state);
        } else if (v.state == "READY_FOR_SALE") {
          v.state = "REPLACED_WITH_NEW_VERSION";
          fake.set_version_state(v.id, v.state);
        }
      }
      for (Json& release : stores.releases) release["status"] = "completed";
    } else {
      std::printf("error: unknown command %s\n", command.c_str());
      std::fflush(stdout);
      continue;
    }
    std::printf("ok: %s\n", line.c_str());
    std::fflush(stdout);
  }
  for (const std::string& op : fake.operations()) std::printf("operation: %s\n", op.c_str());
  const auto violations = fake.take_violations();
  for (const std::string& v : violations) std::printf("violation: %s\n", v.c_str());
  std::fflush(stdout);
  return violations.empty() ? 0 : 1;
}
