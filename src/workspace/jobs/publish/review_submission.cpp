/*
 * Takes an uploaded iOS build through App Store Connect up to the request for review. It polls
 * until the build is processed, settles the export compliance answer, attaches the build to its
 * version, puts that version into a review submission and marks the submission as submitted. Each
 * step uses ids found by the one before, so the order is fixed. The first error ends the run, and
 * steps already done on the server are not rolled back; a later run reuses an open submission.
 */
#include "src/workspace/jobs/publish/review_submission.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "src/app_store_connect/client.h"
#include "src/app_store_connect/token.h"
#include "src/core/text.h"
#include "src/workspace/stores/store_request.h"
#include "ui/async.h"

namespace mq {
namespace {

// The first element of a reply's "data" list, or nothing.
const StoreJson* first_of_data(const StoreJson& reply) {
  // The returned pointer refers into the reply, so the reply must outlive its use.
  const StoreJson* data = member(reply, "data");
  if (!data || !data->is_array() || data->empty()) return nullptr;
  return &data->front();
}

// The encryption answer has three states: true, false, and empty when App Store Connect has no
// answer yet.
struct FoundBuild {
  std::string id;
  std::string state;
  std::optional<bool> uses_non_exempt_encryption;
};

ui::Task<Result<std::optional<FoundBuild>>> find_build(AppStoreConnectTokens tokens, std::string app_id,
                                                       std::string version, std::uint32_t build) {
  // The filter called version takes the build number, and the one for the pre-release version
  // takes the user-facing version. For 1.4.0 (57) they are 57 and 1.4.0.
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "GET",
                                "/v1/builds?filter[app]=" + percent_encode(app_id) +
                                    "&filter[version]=" + std::to_string(build) +
                                    "&filter[preReleaseVersion.version]=" + percent_encode(version) +
                                    "&fields[builds]=version,processingState,usesNonExemptEncryption&limit=1"));
  auto sending = send_store_request(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(sending));
  const StoreJson* first = first_of_data(reply);
  // An empty list is a success with no build in it, which the poll reads as not received yet. An
  // error, in contrast, ends the poll.
  if (!first) co_return std::optional<FoundBuild>();
  FoundBuild found;
  found.id = json_string_at(*first, "id").value_or("");
  // A build without a readable state counts as still processing, so the poll keeps waiting instead
  // of failing.
  found.state = "PROCESSING";
  if (const StoreJson* attributes = member(*first, "attributes")) {
    found.state = json_string_at(*attributes, "processingState").value_or("PROCESSING");
    const StoreJson* answer = member(*attributes, "usesNonExemptEncryption");
    // A null or missing attribute leaves the answer empty, which the caller must be able to tell
    // from false.
    if (answer && answer->is_boolean()) found.uses_non_exempt_encryption = answer->get<bool>();
  }
  co_return std::optional<FoundBuild>(std::move(found));
}

ui::Task<Status> send(Result<StoreRequest> request) {
  // Taking the request as a Result lets callers pass the builder's return value straight in: a
  // request that could not be built returns its error here, before anything is sent. The reply's
  // content is dropped, so this suits calls where only success matters.
  MQ_CO_TRY(request);
  auto sending = send_store_request(std::move(*request));
  MQ_CO_TRY(co_await std::move(sending));
  co_return Status();
}

// Whether the submission's items hold the version: the one case in which a
// refused item (409) means the version is there already.
ui::Task<Result<bool>> submission_holds_version(AppStoreConnectTokens tokens, std::string submission,
                                                std::string version_id) {
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request,
                         app_store_connect_request(tokens, "GET",
                                                   "/v1/reviewSubmissions/" + submission +
                                                       "/items?include=appStoreVersion&limit=200"));
  auto reading = send_store_request(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(reading));
  const StoreJson* data = member(reply, "data");
  if (!data || !data->is_array()) co_return false;
  for (const StoreJson& item : *data) {
    const StoreJson* relationships = member(item, "relationships");
    const StoreJson* version = relationships ? member(*relationships, "appStoreVersion") : nullptr;
    const StoreJson* linkage = version ? member(*version, "data") : nullptr;
    // A missing id is an empty optional, which is not equal to any string, so such an item does
    // not match.
    if (linkage && json_string_at(*linkage, "id") == version_id) co_return true;
  }
  co_return false;
}

}  // namespace

ui::Task<Status> submit_for_review(JobLog log, ReviewInputs inputs) {
  append_job_log(log, "🔑 Authenticating with App Store Connect…");
  // The key is read once; the token source signs anew as the poll goes on.
  auto reading_key = app_store_connect_tokens(inputs.project_folder);
  MQ_CO_ASSIGN_OR_RETURN(const AppStoreConnectTokens tokens, co_await std::move(reading_key));
  auto finding_app = find_app_by_bundle_id(tokens, inputs.bundle_id);
  MQ_CO_ASSIGN_OR_RETURN(const std::string app_id, co_await std::move(finding_app));

  append_job_log(log, fmt::format("🔍 Looking for build {} ({})…", inputs.version, inputs.build));
  std::optional<FoundBuild> ready;
  // A build that is absent or in any state other than VALID, FAILED or INVALID leads to another
  // wait. A failed request returns at once and is not retried by this loop.
  for (int check = 1; check <= kBuildPollChecks; ++check) {
    auto polling = find_build(tokens, app_id, inputs.version, inputs.build);
    MQ_CO_ASSIGN_OR_RETURN(std::optional<FoundBuild> found, co_await std::move(polling));
    if (found && found->state == "VALID") {
      ready = std::move(found);
      break;
    }
    // These two states are treated as final, so waiting out the remaining checks would gain
    // nothing.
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
  // The wait is set by kBuildPollChecks and kBuildPollInterval, while the 30 minutes are fixed
  // text, so a change to either constant needs a change here.
  if (!ready) co_return make_error("Build still not processed after 30 minutes — try again later.");
  append_job_log(log, fmt::format("✅ Build ready ({})", ready->id));

  // This tests whether an answer exists, not what it is: a stored false is an answer and skips the
  // block, as does a stored true.
  if (!ready->uses_non_exempt_encryption) {
    // The declaration is a legal statement, so it is made only when the inputs say so and is never
    // assumed.
    if (!inputs.exempt_encryption) {
      co_return make_error(
          "Export compliance isn't answered for this build. Tick \"only exempt encryption\" if that's true, or answer "
          "it in App Store Connect.");
    }
    append_job_log(log, "🔐 Declaring exempt encryption…");
    StoreJson body = {
        {"data", {{"type", "builds"}, {"id", ready->id}, {"attributes", {{"usesNonExemptEncryption", false}}}}}};
    auto declaring = send(app_store_connect_request(tokens, "PATCH", "/v1/builds/" + ready->id, body));
    MQ_CO_TRY(co_await std::move(declaring));
  }

  append_job_log(log, fmt::format("🔗 Attaching build to version {}…", inputs.version));
  auto finding_version = find_or_create_ios_version(tokens, app_id, inputs.version);
  // The version may be an existing one, possibly under a new number, so the id is taken from the
  // result and used for both the attachment and the submission item.
  MQ_CO_ASSIGN_OR_RETURN(const IosVersion version, co_await std::move(finding_version));
  const std::string& version_id = version.id;
  if (version.renamed_from) {
    append_job_log(log, fmt::format("   ✏️  Version {} in App Store Connect is now {}", *version.renamed_from,
                                    inputs.version));
  }
  // A brace list of pairs that start with a string becomes a JSON object, so this reads as
  // {"data": {"type": …, "id": …}}. Dropping one level of braces would change the shape.
  StoreJson attach = {{"data", {{"type", "builds"}, {"id", ready->id}}}};
  auto attaching = send(app_store_connect_request(
      tokens, "PATCH", "/v1/appStoreVersions/" + version_id + "/relationships/build", attach));
  // The build has to be attached before the submission is sent, since the item added below names
  // the version and not the build.
  MQ_CO_TRY(co_await std::move(attaching));

  append_job_log(log, "📨 Submitting for review…");
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest list_request,
                         app_store_connect_request(tokens, "GET",
                                                   "/v1/reviewSubmissions?filter[app]=" + percent_encode(app_id) +
                                                       "&filter[platform]=IOS&filter[state]=READY_FOR_REVIEW"));
  auto listing = send_store_request(std::move(list_request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson open, co_await std::move(listing));
  std::optional<std::string> submission;
  // An open submission is taken up again, such as one left by a run that stopped halfway. If the
  // list is empty or the first entry has no id, a new one is created.
  if (const StoreJson* first = first_of_data(open)) submission = json_string_at(*first, "id");
  // This has to be recorded before the block below, after which submission holds an id in either
  // case.
  const bool reused = submission.has_value();
  if (!submission) {
    StoreJson body = {
        {"data",
         {{"type", "reviewSubmissions"},
          {"attributes", {{"platform", "IOS"}}},
          {"relationships", {{"app", {{"data", {{"type", "apps"}, {"id", app_id}}}}}}}}},
    };
    MQ_CO_ASSIGN_OR_RETURN(StoreRequest create_request,
                           app_store_connect_request(tokens, "POST", "/v1/reviewSubmissions", body));
    auto creating = send_store_request(std::move(create_request));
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
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest item_request,
                         app_store_connect_request(tokens, "POST", "/v1/reviewSubmissionItems", item));
  // The raw reply is fetched here because the status code decides what a refusal means, and 409 is
  // not necessarily an error.
  auto adding = fetch_store_reply(std::move(item_request));
  MQ_CO_ASSIGN_OR_RETURN(const StoreReply added, co_await std::move(adding));
  if (added.status < 200 || added.status > 299) {
    // A 409 Conflict stands for "already an item" only when the submission
    // being reused does hold this version; any other refusal is the store's.
    bool already = false;
    // If a run stopped after adding the item, the next one finds that submission, gets a 409 for
    // the same version, sees it among the items and goes on. In a submission created just now, a
    // 409 cannot mean that and is reported as an error.
    if (added.status == 409 && reused) {
      auto checking = submission_holds_version(tokens, *submission, version_id);
      MQ_CO_ASSIGN_OR_RETURN(already, co_await std::move(checking));
    }
    if (!already) co_return make_error(store_error_message(added.status, reply_value(added.body)));
    append_job_log(log, "   Version already in the submission");
  }

  StoreJson submit = {
      {"data", {{"type", "reviewSubmissions"}, {"id", *submission}, {"attributes", {{"submitted", true}}}}}};
  // Until this request the submission is merely a draft, so it must come after the item has been
  // added.
  auto submitting = send(app_store_connect_request(tokens, "PATCH", "/v1/reviewSubmissions/" + *submission, submit));
  MQ_CO_TRY(co_await std::move(submitting));

  append_job_log(log, fmt::format("🎉 Submitted for review (submission {})", *submission));
  co_return Status();
}

ui::Task<PublishOutcome> run_review_submission(ReviewInputs inputs, JobLog log) {
  // Log and inputs are passed as copies, and the inputs are read again below for the status text
  // and the history entry.
  auto submitting = submit_for_review(log, inputs);
  Status submitted = co_await std::move(submitting);
  if (!submitted) co_return PublishOutcome{JobStatus::failed(submitted.error()), std::nullopt};
  // The action text is the shared constant because other code looks for exactly this string in the
  // release history.
  co_return PublishOutcome{
      JobStatus::finished(fmt::format("{} ({}) submitted for review", inputs.version, inputs.build)),
      ReleaseEntry{"ios", inputs.version, inputs.build, std::string(kSubmittedForReviewAction)}};
}

}  // namespace mq
