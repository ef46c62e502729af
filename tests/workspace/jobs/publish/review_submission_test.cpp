// The App Review submission against the loopback App Store Connect, its build
// poll run on the virtual clock.
#include "src/workspace/jobs/publish/review_submission.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/app_store_connect/token.h"
#include "src/core/civil_time.h"
#include "tests/workspace/jobs/publish/publish_test_support.h"
#include "ui/async.h"
#include "ui/headless.h"

namespace mq {
namespace {

using Lines = std::vector<std::string>;
using Ops = std::vector<std::string>;

// Runs the review submission job against scripted store replies and checks its outcome, its log
// and the requests it sent. The fixture writes the keys and scripts an app, an editable version
// and no open submission; the build list is left to the tests, which then replace single replies
// to steer the job into one branch. Most go through run(), which steps the virtual clock until the
// job ends, so half an hour of polling takes no real time. Requests pile up in the fake for the
// whole test, so tests with several runs compare counts taken before and after.
class ReviewSubmission : public test::PublishJobTest {
 protected:
  ReviewSubmission() {
    write_keys();
    store_.on("apps.list", {json(200, R"({"data":[{"id":"app1","attributes":{"bundleId":"com.example.app"}}]})")});
    // The ids given out here return in later requests: ver1 is the version that the build is
    // attached to, and sub1 the submission that is finally updated.
    store_.on("apps.appStoreVersions",
              {json(200, R"({"data":[{"id":"ver1","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION"}}]})")});
    // No open submission, so the job has to create one. A test that lists one instead sees it
    // reused.
    store_.on("reviewSubmissions.list", {json(200, R"({"data":[]})")});
    store_.on("reviewSubmissions.create", {json(201, R"({"data":{"id":"sub1"}})")});
    store_.on("reviewSubmissionItems.create", {json(201, R"({"data":{"id":"item1"}})")});
    store_.on("reviewSubmissions.update", {json(200, R"({"data":{"id":"sub1"}})")});
    // Project folder, bundle ID, version, build number, and whether the user declares only exempt
    // encryption. Version and build number appear in the texts as "1.2.0 (7)".
    inputs_ = {project_.path(), "com.example.app", "1.2.0", 7, true};
  }
  // The argument is the text of a whole JSON object and is spliced in as it is, so it must be
  // valid JSON with its own braces.
  static std::string build(std::string attributes) {
    return R"({"data":[{"id":"b1","attributes":)" + attributes + "}]}";
  }
  // Runs the job, moving the virtual clock one poll interval whenever it waits.
  PublishOutcome run() {
    ui::TestHost host;
    std::optional<PublishOutcome> out;
    // The lambda captures nothing and takes its values as parameters: a coroutine copies its
    // parameters into its frame, while captures would die with the temporary lambda when this
    // statement ends.
    ui::spawn([](ReviewInputs in, JobLog log, std::optional<PublishOutcome>* result) -> ui::Task<void> {
      auto job = run_review_submission(std::move(in), std::move(log));
      result->emplace(co_await std::move(job));
    }(inputs_, log_, &out));
    // Runs the job up to its first wait. A build that is ready at the first check therefore
    // finishes here, with waits_ still 0.
    host.settle();
    waits_ = 0;
    // The bound lets the clock move once more than there are checks. A job that never finishes
    // leaves the loop and fails the expectation below instead of hanging the test.
    while (!out && waits_ <= kBuildPollChecks) {
      host.advance(kBuildPollInterval);
      ++waits_;
    }
    // A fatal ASSERT needs a function returning void, so this one only records the failure, and a
    // default outcome is returned in place of the absent one.
    EXPECT_TRUE(out.has_value());
    return out.value_or(PublishOutcome{});
  }

  ReviewInputs inputs_;
  // The job gets a copy of this log, yet the tests read the job's lines from here: copies share
  // their lines.
  JobLog log_ = JobLog::in_memory();
  // Clock steps of the latest run, which is the number of poll intervals the job waited through.
  int waits_ = 0;
};

TEST_F(ReviewSubmission, WaitsForTheBuildThenSubmitsTheVersion) {
  // One reply for each check: nothing received, processing, valid. The first check needs no wait,
  // so three checks make two waits.
  store_.on("builds.list", {json(200, R"({"data":[]})"), json(200, build(R"({"processingState":"PROCESSING"})")),
                            json(200, build(R"({"processingState":"VALID","version":"7"})"))});
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::finished("1.2.0 (7) submitted for review"));
  EXPECT_EQ(got.release, (ReleaseEntry{"ios", "1.2.0", 7, "Submitted for review"}));
  EXPECT_EQ(waits_, 2);
  EXPECT_EQ(log_.lines(),
            (Lines{"🔑 Authenticating with App Store Connect…", "🔍 Looking for build 1.2.0 (7)…",
                   "   ⏳ Not received yet… (checked 1 time(s))", "   ⏳ Processing… (checked 2 time(s))",
                   "✅ Build ready (b1)", "🔐 Declaring exempt encryption…", "🔗 Attaching build to version 1.2.0…",
                   "📨 Submitting for review…", "🎉 Submitted for review (submission sub1)"}));
  // The order matters: encryption is declared before the build is attached, and the submission
  // gets its item before the update that sends it off.
  EXPECT_EQ(store_.operations(),
            (Ops{"apps.list", "builds.list", "builds.list", "builds.list", "builds.update", "apps.appStoreVersions",
                 "appStoreVersions.build", "reviewSubmissions.list", "reviewSubmissions.create",
                 "reviewSubmissionItems.create", "reviewSubmissions.update"}));
  // The whole query is compared, so an extra parameter fails too. The version 1.2.0 and the build
  // number 7 are separate filters, and together they let a limit of 1 suffice.
  EXPECT_EQ(
      store_.seen("builds.list")[0].query,
      (std::multimap<std::string, std::string>{{"fields[builds]", "version,processingState,usesNonExemptEncryption"},
                                               {"filter[app]", "app1"},
                                               {"filter[preReleaseVersion.version]", "1.2.0"},
                                               {"filter[version]", "7"},
                                               {"limit", "1"}}));
  // Bodies are compared as parsed JSON, so key order and spacing don't count. The flag is the
  // inverse of the input: exempt_encryption true is sent as usesNonExemptEncryption false.
  EXPECT_EQ(StoreJson::parse(store_.seen("builds.update")[0].body),
            StoreJson::parse(R"({"data":{"type":"builds","id":"b1","attributes":{"usesNonExemptEncryption":false}}})"));
  EXPECT_EQ(store_.seen("appStoreVersions.build")[0].path, "/v1/appStoreVersions/ver1/relationships/build");
  // Creating the submission and adding the item only prepare it; this update with submitted set to
  // true is the one that submits.
  EXPECT_EQ(StoreJson::parse(store_.seen("reviewSubmissions.update")[0].body),
            StoreJson::parse(R"({"data":{"type":"reviewSubmissions","id":"sub1","attributes":{"submitted":true}}})"));
}

// What the store already holds is kept: an encryption answer is not overwritten, and an open
// submission is used instead of a new one.
TEST_F(ReviewSubmission, AnAnsweredBuildAndAnOpenSubmissionAreTakenAsTheyAre) {
  store_.on("builds.list", {json(200, build(R"({"processingState":"VALID","usesNonExemptEncryption":true})"))});
  store_.on("reviewSubmissions.list", {json(200, R"({"data":[{"id":"open1"}]})")});
  // Without an answer on the build this value would stop the job, as the "compliance unanswered"
  // case below shows. Here the build already carries one, so the input isn't needed.
  inputs_.exempt_encryption = false;
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::finished("1.2.0 (7) submitted for review"));
  EXPECT_EQ(waits_, 0);
  EXPECT_TRUE(store_.seen("builds.update").empty());
  EXPECT_TRUE(store_.seen("reviewSubmissions.create").empty());
  EXPECT_EQ(store_.seen("reviewSubmissions.update")[0].path, "/v1/reviewSubmissions/open1");
}

TEST_F(ReviewSubmission, Failures) {
  struct Case {
    std::string what;
    // Empty when arrange scripts the build list itself.
    std::string build_reply;
    bool exempt;
    // Runs after the default replies are set again, so what it scripts wins for this case.
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"invalid build", build(R"({"processingState":"INVALID"})"), true, [] {},
       "App Store Connect marked build 7 as INVALID — check the email Apple sent."},
      {"compliance unanswered", build(R"({"processingState":"VALID"})"), false, [] {},
       "Export compliance isn't answered for this build. Tick \"only exempt encryption\" if that's true, or answer it "
       "in App Store Connect."},
      {"build list refused", "", true,
       [&] { store_.on("builds.list", {json(403, R"({"errors":[{"title":"Forbidden","detail":"no"}]})")}); },
       "HTTP 403 Forbidden · Forbidden: no"},
      {"no submission id", build(R"({"processingState":"VALID","usesNonExemptEncryption":false})"), true,
       [&] { store_.on("reviewSubmissions.create", {json(201, R"({"data":{}})")}); },
       R"(No submission id in {"data":{}})"},
      {"item refused", build(R"({"processingState":"VALID","usesNonExemptEncryption":false})"), true,
       [&] { store_.on("reviewSubmissionItems.create", {json(422, R"({"errors":[{"title":"T","detail":"D"}]})")}); },
       "HTTP 422 Unprocessable Entity · T: D"},
  };
  for (const Case& c : cases) {
    if (!c.build_reply.empty()) store_.on("builds.list", {json(200, c.build_reply)});
    // Replies stay scripted from one case to the next. Without this reset the creation reply
    // lacking an id would still be in force in the "item refused" case, which would then fail a
    // step too early.
    store_.on("reviewSubmissions.create", {json(201, R"({"data":{"id":"sub1"}})")});
    store_.on("reviewSubmissionItems.create", {json(201, "{}")});
    c.arrange();
    inputs_.exempt_encryption = c.exempt;
    // Earlier cases may have attached a build already, so the compliance case is judged by the
    // change in this count.
    std::size_t attached = store_.seen("appStoreVersions.build").size();
    PublishOutcome got = run();
    EXPECT_EQ(got.status, JobStatus::failed(c.error)) << c.what;
    EXPECT_FALSE(got.release) << c.what;
    if (c.what == "compliance unanswered") {
      EXPECT_EQ(store_.seen("appStoreVersions.build").size(), attached);  // nothing changed in the store
    }
  }
  // The record covers all the runs above, so one look here shows that no failing case got as far
  // as submitting.
  EXPECT_TRUE(store_.seen("reviewSubmissions.update").empty());
}

TEST_F(ReviewSubmission, AConflictIsAnItemAlreadyThereOnlyWhenTheSubmissionHoldsTheVersion) {
  const std::string holds_ver1 =
      R"({"data":[{"id":"it1","type":"reviewSubmissionItems",
                   "relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver1"}}}}]})";
  // The item id is the same as above and only the version differs, so a match on the item instead
  // of its version would be caught.
  const std::string holds_other =
      R"({"data":[{"id":"it1","type":"reviewSubmissionItems",
                   "relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver0"}}}}]})";
  const std::string conflict = R"({"errors":[{"title":"Conflict","detail":"already an item"}]})";
  struct Case {
    std::string what;
    bool reused;  // an open submission is found and reused
    int status;
    std::string body;
    std::string items;  // the reused submission's items
    std::string error;  // empty: the version is submitted
    bool items_read;
  };
  // The HTTP status decides, not the text: a 409 without a body still leads to a look at the
  // items, while a 400 or 500 that mentions 409 doesn't. For a submission created in this run the
  // items aren't read at all, even though the scripted ones would match.
  const Case cases[] = {
      {"the reused submission holds the version", true, 409, conflict, holds_ver1, "", true},
      {"the same without a body", true, 409, "", holds_ver1, "", true},
      {"the reused submission holds another version", true, 409, conflict, holds_other,
       "HTTP 409 Conflict · Conflict: already an item", true},
      {"the reused submission holds nothing", true, 409, conflict, R"({"data":[]})",
       "HTTP 409 Conflict · Conflict: already an item", true},
      {"a submission made now holds nothing yet", false, 409, conflict, holds_ver1,
       "HTTP 409 Conflict · Conflict: already an item", false},
      {"bad request naming 409", true, 400, R"({"errors":[{"title":"Bad Request","detail":"item 409 is invalid"}]})",
       holds_ver1, "HTTP 400 Bad Request · Bad Request: item 409 is invalid", false},
      {"server error naming 409", true, 500, R"({"errors":[{"title":"HTTP 409","detail":"Conflict 409"}]})",
       holds_ver1, "HTTP 500 Internal Server Error · HTTP 409: Conflict 409", false},
  };
  store_.on("builds.list", {json(200, build(R"({"processingState":"VALID","usesNonExemptEncryption":false})"))});
  for (const Case& c : cases) {
    // A reused and a newly created submission both have the id sub1, so the cases differ only in
    // how the job came by it.
    store_.on("reviewSubmissions.list", {json(200, c.reused ? R"({"data":[{"id":"sub1"}]})" : R"({"data":[]})")});
    store_.on("reviewSubmissionItems.create", {json(c.status, c.body)});
    store_.on("reviewSubmissions.items", {json(200, c.items)});
    const std::size_t submitted = store_.seen("reviewSubmissions.update").size();
    const std::size_t read = store_.seen("reviewSubmissions.items").size();
    PublishOutcome got = run();
    // Exactly one more read where a look is due, and none otherwise.
    EXPECT_EQ(store_.seen("reviewSubmissions.items").size(), read + (c.items_read ? 1 : 0)) << c.what;
    if (c.error.empty()) {
      EXPECT_EQ(got.status, JobStatus::finished("1.2.0 (7) submitted for review")) << c.what;
      EXPECT_EQ(store_.seen("reviewSubmissions.update").size(), submitted + 1) << c.what;
    } else {
      EXPECT_EQ(got.status, JobStatus::failed(c.error)) << c.what;
      EXPECT_FALSE(got.release) << c.what;
      EXPECT_EQ(store_.seen("reviewSubmissions.update").size(), submitted) << c.what;
    }
  }
  const test::FakeRequest items = store_.seen("reviewSubmissions.items").back();
  EXPECT_EQ(items.path, "/v1/reviewSubmissions/sub1/items");
  // Asks for each item's version along with the items, since the version is what the job has to
  // compare.
  EXPECT_EQ(items.query.find("include")->second, "appStoreVersion");
}

TEST_F(ReviewSubmission, APollLongerThanATokenLivesRenewsTheToken) {
  // The build turns VALID at minute 25: fifty checks find it still processing.
  std::vector<test::StoreFake::Reply> polls(50, json(200, build(R"({"processingState":"PROCESSING"})")));
  polls.push_back(json(200, build(R"({"processingState":"VALID","usesNonExemptEncryption":false})")));
  store_.on("builds.list", polls);
  // Declared before the clock below, whose function reads this host: destruction runs in reverse,
  // so the clock override goes first. The job is started by hand because run() would make a host
  // of its own.
  ui::TestHost host;
  // The wall clock that signs tokens moves with the virtual one.
  ScopedClock clock([&host] {
    return std::int64_t{1'767'225'600} +
           std::chrono::duration_cast<std::chrono::seconds>(host.executor().now().time_since_epoch()).count();
  });
  // The fake judges a token's age by the same moving clock, so signing and checking agree on the
  // time.
  store_.refuse_tokens_older_than(std::chrono::minutes(20), [] { return now_unix(); });

  std::optional<PublishOutcome> out;
  ui::spawn([](ReviewInputs in, JobLog log, std::optional<PublishOutcome>* result) -> ui::Task<void> {
    auto job = run_review_submission(std::move(in), std::move(log));
    result->emplace(co_await std::move(job));
  }(inputs_, log_, &out));
  // Carries the job through its first check, so the key has been read before its file is removed.
  host.settle();
  // The key is read once, at the start: tokens signed later need no file.
  std::filesystem::remove(project_.path() / "AuthKey_K1.p8");
  for (int waits = 0; !out && waits <= kBuildPollChecks; ++waits) host.advance(kBuildPollInterval);

  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->status, JobStatus::finished("1.2.0 (7) submitted for review"));
  const std::vector<test::FakeRequest> checks = store_.seen("builds.list");
  // Fifty checks that find it processing and one that finds it valid. The last comes after fifty
  // waits of 30 seconds, which is 25 minutes and past the 20 that the fake allows.
  ASSERT_EQ(checks.size(), 51u);
  EXPECT_NE(checks.front().authorization, checks.back().authorization);
  EXPECT_EQ(store_.seen("reviewSubmissions.update").size(), 1u);
  // Drops the seven characters of "Bearer ", leaving the bare token to look for in the log.
  const std::string first_token = checks.front().authorization.substr(7);
  const std::string last_token = checks.back().authorization.substr(7);
  // An empty string is found in every line, so the search below would mean nothing without a
  // token.
  ASSERT_FALSE(first_token.empty());
  for (const std::string& line : log_.lines()) {
    EXPECT_EQ(line.find(first_token), std::string::npos) << line;
    EXPECT_EQ(line.find(last_token), std::string::npos) << line;
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
  }
}

TEST_F(ReviewSubmission, TheFakeRefusesATokenPastItsTime) {
  // The check the test above relies on: a token still within its 19 minutes
  // passes, one at or past them is refused.
  Result<std::string> old_token =
      sign_app_store_connect_jwt_at("K1", "issuer-1", test::shared_key(true).private_pem, 1'767'225'600);
  ASSERT_TRUE(old_token) << old_token.error();
  struct Case {
    std::int64_t age;
    bool refused;
  };
  // In seconds: 1139 passes, 1140 and 1500 are refused. 1140 is still below the 1200 of the limit
  // set below, so it is the token's own 19 minutes that end it.
  for (const Case& c : {Case{18 * 60 + 59, false}, Case{19 * 60, true}, Case{25 * 60, true}}) {
    // The fake keeps this function, so the case is captured by copy and not by reference to the
    // loop variable.
    store_.refuse_tokens_older_than(std::chrono::minutes(20), [c] { return 1'767'225'600 + c.age; });
    Result<StoreReply> reply =
        perform_store_request(bearer_request("GET", store_.url("/v1/apps?filter[bundleId]=x"), *old_token));
    // A refusal is still a reply: the result holds a value for a 401 too, and the status is
    // checked separately.
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status == 401, c.refused) << c.age;
    // Taking the violations also empties the list, so each age is counted from zero.
    EXPECT_EQ(store_.take_violations().size(), c.refused ? 1u : 0u) << c.age;
  }
}

// Each check is followed by a wait, the last one included: 60 checks and 60 waits of 30 seconds
// make the 30 minutes of the message.
TEST_F(ReviewSubmission, ABuildThatNeverArrivesEndsThePollAfterSixtyChecks) {
  // A single scripted reply answers every check, as the last reply of a list is repeated.
  store_.on("builds.list", {json(200, R"({"data":[]})")});
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::failed("Build still not processed after 30 minutes — try again later."));
  EXPECT_EQ(store_.seen("builds.list").size(), 60u);
  EXPECT_EQ(waits_, 60);
  EXPECT_EQ(log_.lines().back(), "   ⏳ Not received yet… (checked 60 time(s))");
}

}  // namespace
}  // namespace mq
