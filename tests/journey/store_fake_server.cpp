// A test-only program that serves the loopback store fake for the journeys: App
// Store Connect, the Play Developer API, its uploads and Google's token endpoint
// on one 127.0.0.1 port, every request held to the fake's table of operations.
// Prints the base address on the first line of its output, answers until its
// standard input closes, then prints each operation it served and each request
// off the table ("violation: …"), and exits 1 when there was one.
#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/store_fake.h"

int main() {
  using mq::test::StoreServer;
  mq::test::StoreFake fake;
  const std::string app =
      R"({"data":[{"type":"apps","id":"1500000001","attributes":{"bundleId":"com.ortavela.weatherpro",)"
      R"("name":"Weather Pro","primaryLocale":"en-US","sku":"weatherpro"}}],"links":{}})";
  fake.on("apps.list", {StoreServer::json(200, app)});
  fake.on("google.token", {StoreServer::json(200, R"({"access_token":"ya29.journey","expires_in":3600,)"
                                                  R"("token_type":"Bearer"})")});
  fake.on("edits.insert", {StoreServer::json(200, R"({"id":"edit-1","expiryTimeSeconds":"4102444800"})")});
  fake.on("edits.delete", {StoreServer::empty(204)});

  // Google Play: the listing (texts and images) and the release to a track.
  fake.on("edits.listings.update", {StoreServer::json(200, R"({"language":"en-US"})")});
  fake.on("edits.images.deleteall", {StoreServer::json(200, R"({"deleted":[]})")});
  fake.on("edits.images.upload", {StoreServer::json(200, R"({"image":{"id":"img-1"}})")});
  // The release finds the track empty; the status refresh after it finds the release there.
  fake.on("edits.tracks.list",
          {StoreServer::json(200, R"({"tracks":[]})"),
           StoreServer::json(200, R"({"tracks":[{"track":"internal","releases":[{"name":"1.1.0",)"
                                  R"("versionCodes":["2"],"status":"draft"}]}]})")});
  fake.on("edits.bundles.upload", {StoreServer::json(200, R"({"versionCode":2})")});
  fake.on("edits.tracks.update", {StoreServer::json(200, R"({"track":"internal"})")});
  fake.on("edits.commit", {StoreServer::json(200, R"({"id":"edit-1"})")});

  // App Store Connect: the version's texts, the app's names, the screenshots.
  fake.on("apps.appStoreVersions",
          {StoreServer::json(200, R"({"data":[{"id":"ver-1","attributes":{"versionString":"1.1.0",)"
                                  R"("appStoreState":"PREPARE_FOR_SUBMISSION","createdDate":"2026-12-01T00:00:00Z"}}]})")});
  fake.on("appStoreVersions.localizations",
          {StoreServer::json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}}]})")});
  fake.on("appStoreVersionLocalizations.update", {StoreServer::json(200, R"({"data":{"id":"loc-en"}})")});
  fake.on("appStoreVersionLocalizations.create", {StoreServer::json(201, R"({"data":{"id":"loc-fr"}})")});
  fake.on("apps.appInfos",
          {StoreServer::json(200, R"({"data":[{"id":"info-1","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})")});
  fake.on("appInfos.localizations",
          {StoreServer::json(200, R"({"data":[{"id":"ai-en","attributes":{"locale":"en-US"}}]})")});
  fake.on("appInfoLocalizations.update", {StoreServer::json(200, R"({"data":{"id":"ai-en"}})")});
  fake.on("appInfoLocalizations.create", {StoreServer::json(201, R"({"data":{"id":"ai-fr"}})")});
  fake.on("appStoreVersionLocalizations.screenshotSets", {StoreServer::json(200, R"({"data":[]})")});
  fake.on("appScreenshotSets.create", {StoreServer::json(201, R"({"data":{"id":"set-1"}})")});
  fake.on("appScreenshotSets.screenshots", {StoreServer::json(200, R"({"data":[]})")});
  const std::string upload_url = fake.url("/asset-upload/asset-1");
  fake.on("appScreenshots.create", {[upload_url](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content(R"({"data":{"id":"shot-1","attributes":{"uploadOperations":[{"method":"PUT","url":")" +
                                upload_url +
                                R"(","requestHeaders":[{"name":"Content-Type","value":"image/png"}]}]}}})",
                            "application/json");
          }});
  fake.on("screenshot.chunk", {StoreServer::empty(200)});
  fake.on("appScreenshots.update", {StoreServer::json(200, R"({"data":{"id":"shot-1"}})")});

  // App Review: the processed build, attached to the version and submitted.
  fake.on("builds.list", {StoreServer::json(200, R"({"data":[{"id":"build-1","attributes":{"version":"2",)"
                                                 R"("processingState":"VALID","usesNonExemptEncryption":false}}]})")});
  fake.on("builds.update", {StoreServer::json(200, R"({"data":{"id":"build-1"}})")});
  fake.on("appStoreVersions.build", {StoreServer::empty(204)});
  fake.on("reviewSubmissions.list", {StoreServer::json(200, R"({"data":[]})")});
  fake.on("reviewSubmissions.create", {StoreServer::json(201, R"({"data":{"id":"sub-1"}})")});
  fake.on("reviewSubmissionItems.create", {StoreServer::json(201, R"({"data":{"id":"item-1"}})")});
  fake.on("reviewSubmissions.update", {StoreServer::json(200, R"({"data":{"id":"sub-1"}})")});

  std::printf("%s\n", fake.url().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  for (const std::string& op : fake.operations()) std::printf("operation: %s\n", op.c_str());
  const auto violations = fake.take_violations();
  for (const std::string& v : violations) std::printf("violation: %s\n", v.c_str());
  std::fflush(stdout);
  return violations.empty() ? 0 : 1;
}
