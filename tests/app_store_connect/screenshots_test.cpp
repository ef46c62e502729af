// The screenshot operations against the loopback App Store Connect; the chunk
// uploads go to the addresses the reservation names.
#include "src/app_store_connect/screenshots.h"

#include <gtest/gtest.h>

#include "src/workspace/stores/store_request.h"
#include "tests/support/store_fake.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/stores/store_test_support.h"

namespace mq {
namespace {

using test::StoreServer;

// The fixture pairs a temporary directory for the image files with a fake store. A test sets the
// reservation reply, runs upload() and then reads the recorded requests. The reservation decides
// where each part of the file goes, so most cases differ only in that reply.
class AppStoreScreenshots : public ::testing::Test {
 protected:
  // A reservation whose upload operations are `operations` (a JSON array text).
  void reserve_with(std::string operations) {
    // The id is fixed to shot1, which upload() expects back and which the commit request must
    // name.
    store_.on(
        "appScreenshots.create",
        {StoreServer::json(201, R"({"data":{"id":"shot1","type":"appScreenshots","attributes":{"uploadOperations":)" +
                                    operations + "}}}")});
  }
  // Builds one upload operation. The second header has a number for its name, so every upload
  // built this way also checks that such an entry doesn't make the upload fail.
  std::string chunk(std::string url, std::string method, int offset, int length) {
    return R"({"method":")" + method + R"(","url":")" + url + R"(","offset":)" + std::to_string(offset) +
           R"(,"length":)" + std::to_string(length) +
           R"(,"requestHeaders":[{"name":"Content-Type","value":"image/png"},{"name":7,"value":"x"}]})";
  }
  // Checks the returned id here and hands back only success or the error, so that tests can
  // compare the message directly.
  Status upload(const std::filesystem::path& file) {
    Result<std::string> id = test::run_task([&] { return upload_screenshot_file("tok", "set1", file); });
    if (!id) return make_error(id.error());
    EXPECT_EQ(*id, "shot1");
    return Status();
  }

  test::TempDir files_;
  test::StoreFake store_;
};

TEST_F(AppStoreScreenshots, AFileIsReservedUploadedInChunksAndCommitted) {
  // The quote in the name must be escaped in the JSON of the reservation. The ten bytes are split
  // below at offset 6, into 6 and 4.
  auto file = files_.write("iPhone 6.7\" Display-01.png", "0123456789");
  reserve_with("[" + chunk(store_.url("/asset-upload/a1"), "PUT", 0, 6) + "," +
               chunk(store_.url("/asset-upload/a2"), "PUT", 6, 4) + "]");
  Status got = upload(file);
  ASSERT_TRUE(got.ok()) << got.error();

  // The order matters: the reservation supplies the addresses, the chunks follow in the order
  // listed, and the commit comes last. The indexes into seen below rely on it.
  EXPECT_EQ(store_.operations(), (std::vector<std::string>{"appScreenshots.create", "screenshot.chunk",
                                                           "screenshot.chunk", "appScreenshots.update"}));
  auto seen = store_.seen();
  EXPECT_EQ(StoreJson::parse(seen[0].body),
            StoreJson::parse(R"({"data":{"type":"appScreenshots","attributes":{"fileName":"iPhone 6.7\" Display-01.png",
              "fileSize":10},"relationships":{"appScreenshotSet":{"data":{"type":"appScreenshotSets","id":"set1"}}}}})"));
  EXPECT_EQ(seen[1].body, "012345");
  EXPECT_EQ(seen[2].body, "6789");
  EXPECT_EQ(seen[1].authorization, "");  // the API token stays with the API
  EXPECT_EQ(seen[1].content_type, "image/png");
  // The commit goes to the id from the reservation reply.
  EXPECT_EQ(seen[3].path, "/v1/appScreenshots/shot1");
  EXPECT_EQ(StoreJson::parse(seen[3].body),
            StoreJson::parse(R"({"data":{"type":"appScreenshots","id":"shot1","attributes":{"uploaded":true}}})"));
}

TEST_F(AppStoreScreenshots, EachChunkGoesWithTheMethodItsOperationNames) {
  StoreServer elsewhere;  // upload addresses are on a host of their own
  auto file = files_.write("a.png", "abcd");
  // The second operation is written by hand because chunk() always adds a method and headers, and
  // this one must have neither.
  reserve_with("[" + chunk(elsewhere.url("/up/1"), "POST", 0, 2) + R"(,{"url":")" + elsewhere.url("/up/2") +
               R"(","offset":2,"length":2}])");
  ASSERT_TRUE(upload(file).ok());
  auto seen = elsewhere.seen();
  // The other server got the two chunks and nothing else; the reservation and the commit went to
  // the store.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "ab");
  // Without a method it is a PUT.
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].body, "cd");
  // Both chunks went over one connection.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(AppStoreScreenshots, UploadFailures) {
  auto file = files_.write("a.png", "abcd");
  const std::string up = store_.url("/asset-upload/a1");
  struct Case {
    std::string reservation;  // the reply to the reservation
    std::string error;
  };
  // The file has 4 bytes, so offset 3 with length 2 would end at 5 and is refused. The last offset
  // is the largest 64-bit value: adding 2 wraps round to 1, which would pass a plain check of the
  // sum against 4, so the range check must hold without that overflow.
  const Case cases[] = {
      {R"({"errors":[{"code":"X"}]})", R"(No screenshot ID in reserve response: {"errors":[{"code":"X"}]})"},
      {R"({"data":{"id":"s","attributes":{}}})", "No uploadOperations in reserve response"},
      {R"({"data":{"id":"s","attributes":{"uploadOperations":[{"offset":0}]}}})", "Upload operation missing url"},
      {R"({"data":{"id":"s","attributes":{"uploadOperations":[{"url":")" + up + R"(","offset":3,"length":2}]}}})",
       "Chunk out of range: offset=3 length=2 file_size=4"},
      {R"({"data":{"id":"s","attributes":{"uploadOperations":[{"url":")" + up +
           R"(","offset":18446744073709551615,"length":2}]}}})",
       "Chunk out of range: offset=18446744073709551615 length=2 file_size=4"},
  };
  for (const Case& c : cases) {
    store_.on("appScreenshots.create", {StoreServer::json(201, c.reservation)});
    Status got = upload(file);
    EXPECT_EQ(got.error(), c.error) << c.reservation;
  }
  // None of these reservations led to a chunk being sent: the url and the range are checked before
  // the request goes out.
  EXPECT_TRUE(store_.seen("screenshot.chunk").empty());

  EXPECT_EQ(upload(files_ / "missing.png").error().rfind("Read file: ", 0), 0u);

  // From here on the reservation is valid and covers the whole file, so the failures come from the
  // later steps.
  reserve_with("[" + chunk(up, "PUT", 0, 4) + "]");
  store_.on("screenshot.chunk", {StoreServer::empty(403)});
  EXPECT_EQ(upload(file).error(), "Upload PUT returned HTTP 403 Forbidden");

  // The chunk is accepted now, which lets the upload reach the commit. Its error quotes the reply
  // body, not the status.
  store_.on("screenshot.chunk", {StoreServer::empty(200)});
  store_.on("appScreenshots.update", {StoreServer::text(409, "not processed")});
  EXPECT_EQ(upload(file).error(), "Commit failed: not processed");

  // An empty list of operations is committed at once.
  reserve_with("[]");
  store_.on("appScreenshots.update", {StoreServer::json(200, "{}")});
  // The store still remembers the chunks of the earlier uploads, so the test compares the count
  // before and after instead of expecting none.
  std::size_t chunks = store_.seen("screenshot.chunk").size();
  EXPECT_TRUE(upload(file).ok());
  EXPECT_EQ(store_.seen("screenshot.chunk").size(), chunks);
}

TEST_F(AppStoreScreenshots, TheSetOfTheDisplayTypeIsFoundOrCreated) {
  // The wanted set is second in the list, so taking the first entry without comparing display
  // types would return s65.
  store_.on("appStoreVersionLocalizations.screenshotSets",
            {StoreServer::json(200, R"({"data":[{"id":"s65","attributes":{"screenshotDisplayType":"APP_IPHONE_65"}},
                                               {"id":"s67","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})")});
  Result<std::string> found =
      test::run_task([] { return find_or_create_screenshot_set("tok", "loc1", "APP_IPHONE_67"); });
  EXPECT_EQ(found.value(), "s67");

  store_.on("appScreenshotSets.create", {StoreServer::json(201, R"({"data":{"id":"new"}})")});
  // The list has no set of this type, so one is created under the localization and its id
  // returned.
  Result<std::string> created =
      test::run_task([] { return find_or_create_screenshot_set("tok", "loc1", "APP_IPAD_PRO_3GEN_129"); });
  EXPECT_EQ(created.value(), "new");
  EXPECT_EQ(StoreJson::parse(store_.seen("appScreenshotSets.create")[0].body),
            StoreJson::parse(R"({"data":{"type":"appScreenshotSets","attributes":{"screenshotDisplayType":
              "APP_IPAD_PRO_3GEN_129"},"relationships":{"appStoreVersionLocalization":{"data":{
              "type":"appStoreVersionLocalizations","id":"loc1"}}}}})"));

  store_.on("appScreenshotSets.create", {StoreServer::json(409, R"({"errors":[{"code":"E"}]})")});
  // Creation would fail now, yet this call succeeds: s65 is in the list, so nothing needs
  // creating. Only the next call, for a type that isn't listed, meets the 409.
  Result<std::string> refused =
      test::run_task([] { return find_or_create_screenshot_set("tok", "loc1", "APP_IPHONE_65"); });
  EXPECT_EQ(refused.value(), "s65");
  refused = test::run_task([] { return find_or_create_screenshot_set("tok", "loc1", "APP_IPAD_PRO_3GEN_129"); });
  EXPECT_EQ(refused.error(), R"(Failed to create screenshot set: {"errors":[{"code":"E"}]})");
}

TEST_F(AppStoreScreenshots, ClearingDeletesWhatTheSetLists) {
  // The entry whose id is a number is skipped, and the others are deleted in list order.
  store_.on("appScreenshotSets.screenshots", {StoreServer::json(200, R"({"data":[{"id":"a"},{"id":5},{"id":"b"}]})")});
  store_.on("appScreenshots.delete", {StoreServer::json(409, "{}")});  // not looked at
  EXPECT_TRUE(test::run_task([] { return clear_screenshot_set("tok", "set1"); }).ok());
  auto deletes = store_.seen("appScreenshots.delete");
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].path, "/v1/appScreenshots/a");
  EXPECT_EQ(deletes[1].path, "/v1/appScreenshots/b");

  // A list that can't be read does fail the call, unlike a refused delete.
  store_.on("appScreenshotSets.screenshots", {StoreServer::text(200, "<html>")});
  EXPECT_FALSE(test::run_task([] { return clear_screenshot_set("tok", "set1"); }).ok());
}

}  // namespace
}  // namespace mq
