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
