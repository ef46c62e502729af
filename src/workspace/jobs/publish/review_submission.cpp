#include "src/workspace/jobs/publish/review_submission.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "src/app_store_connect/client.h"
#include "src/app_store_connect/token.h"
#include "src/core/text.h"
#include "src/workspace/stores/store_request.h"
#include "ui/async.h"
#include "ui/runtime.h"

namespace mq {
namespace {

// The first element of a reply's "data" list, or nothing.
const StoreJson* first_of_data(const StoreJson& reply) {
  const StoreJson* data = member(reply, "data");
  if (!data || !data->is_array() || data->empty()) return nullptr;
  return &data->front();
}

struct FoundBuild {
  std::string id;
  std::string state;
  std::optional<bool> uses_non_exempt_encryption;
};

ui::Task<Result<std::optional<FoundBuild>>> find_build(std::string token, std::string app_id, std::string version,
                                                       std::uint32_t build) {
  std::string url = app_store_connect_url("/v1/builds?filter[app]=" + percent_encode(app_id) +
                                          "&filter[version]=" + std::to_string(build) +
                                          "&filter[preReleaseVersion.version]=" + percent_encode(version) +
                                          "&fields[builds]=version,processingState,usesNonExemptEncryption&limit=1");
  auto sending = send_store_request(bearer_request("GET", std::move(url), token));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(sending));
  const StoreJson* first = first_of_data(reply);
  if (!first) co_return std::optional<FoundBuild>();
  FoundBuild found;
  found.id = json_string_at(*first, "id").value_or("");
  found.state = "PROCESSING";
  if (const StoreJson* attributes = member(*first, "attributes")) {
    found.state = json_string_at(*attributes, "processingState").value_or("PROCESSING");
    const StoreJson* answer = member(*attributes, "usesNonExemptEncryption");
    if (answer && answer->is_boolean()) found.uses_non_exempt_encryption = answer->get<bool>();
  }
  co_return std::optional<FoundBuild>(std::move(found));
}

// The job's App Store Connect token. A token lives 19 minutes and the build poll
// alone may take 30, so one older than kTokenRenewAge is signed anew (from the
// key read at the start) before the next request. Age is measured on the UI
// layer's clock, the one the poll sleeps on.
class JobToken {
 public:
  explicit JobToken(AppStoreConnectKey key) : key_(std::move(key)) {}

  // The token to send now, signed anew when there is none or it has grown old.
  Result<std::string> current() {
    const ui::TimePoint now = ui_now();
    if (token_.empty() || now - signed_at_ >= kTokenRenewAge) {
      MQ_ASSIGN_OR_RETURN(token_, sign_app_store_connect_token(key_));
      signed_at_ = now;
    }
    return token_;
  }

 private:
  static ui::TimePoint ui_now() {
    ui::Runtime* runtime = ui::Runtime::current();
    return runtime ? runtime->executor().now() : ui::Clock::now();
  }

  AppStoreConnectKey key_;
  std::string token_;
  ui::TimePoint signed_at_{};
};

ui::Task<Status> send(StoreRequest request) {
  auto sending = send_store_request(std::move(request));
  MQ_CO_TRY(co_await std::move(sending));
  co_return Status();
}

}  // namespace

ui::Task<Status> submit_for_review(JobLog log, ReviewInputs inputs) {
  append_job_log(log, "🔑 Authenticating with App Store Connect…");
  auto reading_key = read_app_store_connect_key(inputs.project_folder);
  MQ_CO_ASSIGN_OR_RETURN(AppStoreConnectKey key, co_await std::move(reading_key));
  JobToken job_token(std::move(key));
  MQ_CO_ASSIGN_OR_RETURN(std::string token, job_token.current());
  auto finding_app = find_app_by_bundle_id(token, inputs.bundle_id);
  MQ_CO_ASSIGN_OR_RETURN(const std::string app_id, co_await std::move(finding_app));

  append_job_log(log, fmt::format("🔍 Looking for build {} ({})…", inputs.version, inputs.build));
  std::optional<FoundBuild> ready;
  for (int check = 1; check <= kBuildPollChecks; ++check) {
    MQ_CO_ASSIGN_OR_RETURN(token, job_token.current());
    auto polling = find_build(token, app_id, inputs.version, inputs.build);
    MQ_CO_ASSIGN_OR_RETURN(std::optional<FoundBuild> found, co_await std::move(polling));
    if (found && found->state == "VALID") {
      ready = std::move(found);
      break;
    }
    if (found && (found->state == "FAILED" || found->state == "INVALID")) {
      co_return make_error(fmt::format("App Store Connect marked build {} as {} — check the email Apple sent.",
                                       inputs.build, found->state));
    }
    if (found) {
      append_job_log(log, fmt::format("   ⏳ Processing… (checked {} time(s))", check));
    } else {
      append_job_log(log, fmt::format("   ⏳ Not received yet… (checked {} time(s))", check));
    }
    co_await ui::sleep(kBuildPollInterval);
  }
  if (!ready) co_return make_error("Build still not processed after 30 minutes — try again later.");
  append_job_log(log, fmt::format("✅ Build ready ({})", ready->id));
  // The steps after the poll do not wait, so one token renewed here serves them.
  MQ_CO_ASSIGN_OR_RETURN(token, job_token.current());

  if (!ready->uses_non_exempt_encryption) {
    if (!inputs.exempt_encryption) {
      co_return make_error(
          "Export compliance isn't answered for this build. Tick \"only exempt encryption\" if that's true, or answer "
          "it in App Store Connect.");
    }
    append_job_log(log, "🔐 Declaring exempt encryption…");
    StoreJson body = {
        {"data", {{"type", "builds"}, {"id", ready->id}, {"attributes", {{"usesNonExemptEncryption", false}}}}}};
    auto declaring = send(bearer_request("PATCH", app_store_connect_url("/v1/builds/" + ready->id), token, body));
    MQ_CO_TRY(co_await std::move(declaring));
  }

  append_job_log(log, fmt::format("🔗 Attaching build to version {}…", inputs.version));
  auto finding_version = find_or_create_ios_version(token, app_id, inputs.version);
  MQ_CO_ASSIGN_OR_RETURN(const std::string version_id, co_await std::move(finding_version));
  StoreJson attach = {{"data", {{"type", "builds"}, {"id", ready->id}}}};
  auto attaching = send(bearer_request(
      "PATCH", app_store_connect_url("/v1/appStoreVersions/" + version_id + "/relationships/build"), token, attach));
  MQ_CO_TRY(co_await std::move(attaching));

  append_job_log(log, "📨 Submitting for review…");
  auto listing = send_store_request(
      bearer_request("GET",
                     app_store_connect_url("/v1/reviewSubmissions?filter[app]=" + percent_encode(app_id) +
                                           "&filter[platform]=IOS&filter[state]=READY_FOR_REVIEW"),
                     token));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson open, co_await std::move(listing));
  std::optional<std::string> submission;
  if (const StoreJson* first = first_of_data(open)) submission = json_string_at(*first, "id");
  if (!submission) {
    StoreJson body = {
        {"data",
         {{"type", "reviewSubmissions"},
          {"attributes", {{"platform", "IOS"}}},
          {"relationships", {{"app", {{"data", {{"type", "apps"}, {"id", app_id}}}}}}}}},
    };
    auto creating =
        send_store_request(bearer_request("POST", app_store_connect_url("/v1/reviewSubmissions"), token, body));
    MQ_CO_ASSIGN_OR_RETURN(StoreJson created, co_await std::move(creating));
    const StoreJson* data = member(created, "data");
    if (data) submission = json_string_at(*data, "id");
    if (!submission) co_return make_error("No submission id in " + compact_json(created));
  }

  StoreJson item = {
      {"data",
       {{"type", "reviewSubmissionItems"},
        {"relationships",
         {{"reviewSubmission", {{"data", {{"type", "reviewSubmissions"}, {"id", *submission}}}}},
          {"appStoreVersion", {{"data", {{"type", "appStoreVersions"}, {"id", version_id}}}}}}}}},
  };
  auto adding =
      fetch_store_reply(bearer_request("POST", app_store_connect_url("/v1/reviewSubmissionItems"), token, item));
  MQ_CO_ASSIGN_OR_RETURN(const StoreReply added, co_await std::move(adding));
  // The version may already be an item of the submission being reused: the store
  // answers that with 409 Conflict, judged by the status alone, never by the text
  // of the reply (which may hold any number).
  const bool item_added = added.status >= 200 && added.status <= 299;
  if (!item_added && added.status != 409) {
    co_return make_error(store_error_message(added.status, reply_value(added.body)));
  }

  StoreJson submit = {
      {"data", {{"type", "reviewSubmissions"}, {"id", *submission}, {"attributes", {{"submitted", true}}}}}};
  auto submitting =
      send(bearer_request("PATCH", app_store_connect_url("/v1/reviewSubmissions/" + *submission), token, submit));
  MQ_CO_TRY(co_await std::move(submitting));

  append_job_log(log, fmt::format("🎉 Submitted for review (submission {})", *submission));
  co_return Status();
}

ui::Task<PublishOutcome> run_review_submission(ReviewInputs inputs, JobLog log) {
  auto submitting = submit_for_review(log, inputs);
  Status submitted = co_await std::move(submitting);
  if (!submitted) co_return PublishOutcome{JobStatus::failed(submitted.error()), std::nullopt};
  co_return PublishOutcome{
      JobStatus::finished(fmt::format("{} ({}) submitted for review", inputs.version, inputs.build)),
      ReleaseEntry{"ios", inputs.version, inputs.build, std::string(kSubmittedForReviewAction)}};
}

}  // namespace mq
