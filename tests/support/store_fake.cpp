/*
 * A local HTTP server that plays App Store Connect, the Play Developer API, Google's token
 * endpoint and the screenshot upload addresses, and refuses requests that break a table of
 * contracts. handle() finds the contract by path and method, then checks path values, credentials,
 * query, body and remembered store state. The first failed check is answered as an error and
 * recorded as a violation; otherwise a scripted or default reply is sent, and learn() takes ids
 * from it for later state checks. One mutex guards scripts, requests, violations and state, and it
 * is released while a scripted reply runs.
 */
#include "tests/support/store_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/core/base64url.h"
#include "src/core/civil_time.h"

namespace mq::test {
namespace {

using Json = nlohmann::json;
using Values = std::vector<std::string>;

// ---- the table -------------------------------------------------------------

const Values kVersionStates = {
    "ACCEPTED", "DEVELOPER_REMOVED_FROM_SALE", "DEVELOPER_REJECTED", "IN_REVIEW", "INVALID_BINARY",
    "METADATA_REJECTED", "PENDING_APPLE_RELEASE", "PENDING_CONTRACT", "PENDING_DEVELOPER_RELEASE",
    "PREPARE_FOR_SUBMISSION", "PREORDER_READY_FOR_SALE", "PROCESSING_FOR_APP_STORE", "READY_FOR_REVIEW",
    "READY_FOR_SALE", "REJECTED", "REMOVED_FROM_SALE", "WAITING_FOR_EXPORT_COMPLIANCE", "WAITING_FOR_REVIEW",
    "REPLACED_WITH_NEW_VERSION", "NOT_APPLICABLE"};
// One list serves both the platform filters in queries and the attributes.platform values in
// request bodies, so a name added here is accepted in both places.
const Values kPlatforms = {"IOS", "MAC_OS", "TV_OS", "VISION_OS"};

// The screenshot display types App Store Connect publishes. A 6.9" iPhone has no
// type of its own there: its screenshots go into the 6.7" set.
const Values kDisplayTypes = {
    "APP_IPHONE_67", "APP_IPHONE_61", "APP_IPHONE_65", "APP_IPHONE_58", "APP_IPHONE_55", "APP_IPHONE_47",
    "APP_IPHONE_40", "APP_IPHONE_35", "APP_IPAD_PRO_3GEN_129", "APP_IPAD_PRO_3GEN_11", "APP_IPAD_PRO_129",
    "APP_IPAD_105", "APP_IPAD_97", "APP_DESKTOP", "APP_WATCH_ULTRA", "APP_WATCH_SERIES_10", "APP_WATCH_SERIES_7",
    "APP_WATCH_SERIES_4", "APP_WATCH_SERIES_3", "APP_APPLE_TV", "APP_APPLE_VISION_PRO", "IMESSAGE_APP_IPHONE_67",
    "IMESSAGE_APP_IPHONE_61", "IMESSAGE_APP_IPHONE_65", "IMESSAGE_APP_IPHONE_58", "IMESSAGE_APP_IPHONE_55",
    "IMESSAGE_APP_IPHONE_47", "IMESSAGE_APP_IPHONE_40", "IMESSAGE_APP_IPAD_PRO_3GEN_129",
    "IMESSAGE_APP_IPAD_PRO_3GEN_11", "IMESSAGE_APP_IPAD_PRO_129", "IMESSAGE_APP_IPAD_105", "IMESSAGE_APP_IPAD_97"};

// Attributes and relationships share one list here and in the field lists below, because a
// parameter such as fields[apps]=name,builds may name either kind. A name missing from the list is
// refused as an invalid value.
const Values kAppFields = {"name", "bundleId", "sku", "primaryLocale", "isOrEverWasMadeForKids",
                           "contentRightsDeclaration", "appInfos", "appStoreVersions", "builds", "betaGroups",
                           "preReleaseVersions", "reviewSubmissions"};
const Values kVersionFields = {"platform", "versionString", "appStoreState", "appVersionState", "copyright",
                               "reviewType", "releaseType", "earliestReleaseDate", "usesIdfa", "downloadable",
                               "createdDate", "app", "ageRatingDeclaration", "appStoreVersionLocalizations",
                               "build", "appStoreVersionPhasedRelease", "routingAppCoverage",
                               "appStoreReviewDetail", "appStoreVersionSubmission", "customerReviews"};
const Values kVersionLocalizationFields = {"description", "locale",          "keywords",
                                           "marketingUrl", "promotionalText", "supportUrl",
                                           "whatsNew",    "appStoreVersion", "appScreenshotSets",
                                           "appPreviewSets"};
const Values kAppInfoFields = {"appStoreState", "state", "appStoreAgeRating", "kidsAgeBand", "app",
                               "ageRatingDeclaration", "appInfoLocalizations", "primaryCategory",
                               "primarySubcategoryOne", "primarySubcategoryTwo", "secondaryCategory",
                               "secondarySubcategoryOne", "secondarySubcategoryTwo"};
const Values kAppInfoLocalizationFields = {"locale", "name", "subtitle", "privacyPolicyUrl", "privacyChoicesUrl",
                                           "privacyPolicyText", "appInfo"};
const Values kScreenshotSetFields = {"screenshotDisplayType", "appStoreVersionLocalization",
                                     "appCustomProductPageLocalization",
                                     "appStoreVersionExperimentTreatmentLocalization", "appScreenshots"};
// Shared by the contracts that list sets, list the screenshots of one set and read one screenshot,
// so the three accept the same field names.
const Values kScreenshotFields = {"fileSize",   "fileName",         "sourceFileChecksum", "imageAsset",
                                  "assetToken", "assetType",        "uploadOperations",   "assetDeliveryState",
                                  "appScreenshotSet"};

const Values kBuildFields = {"version", "uploadedDate", "expirationDate", "expired", "minOsVersion",
                             "lsMinimumSystemVersion", "iconAssetToken", "processingState", "buildAudienceType",
                             "usesNonExemptEncryption", "preReleaseVersion", "individualTesters", "betaGroups",
                             "betaBuildLocalizations", "appEncryptionDeclaration", "betaAppReviewSubmission", "app",
                             "buildBetaDetail", "appStoreVersion", "icons", "buildBundles"};

// These are the values the last path segment of the image contracts may take. They are checked as
// path values, before credentials, query and body, and the comparison is case-sensitive.
const Values kPlayImageTypes = {"phoneScreenshots", "sevenInchScreenshots", "tenInchScreenshots", "tvScreenshots",
                                "wearScreenshots",  "icon",                 "featureGraphic",     "tvBanner"};
const Values kPlayTracks = {};  // any track name: custom closed-testing tracks exist too

// Builds a comma-separated rule: fields("apps", ...) gets the key "fields[apps]", and check_query
// compares the pieces of "name,sku" one by one with the given names. The final 0 means no numeric
// range.
QueryRule fields(std::string type, Values values) { return {"fields[" + type + "]", std::move(values), true, 0}; }

// The resource type a relationship of this name points at: its plural.
std::string related_type(const std::string& relationship) {
  if (relationship == "app") return "apps";
  if (relationship == "appInfo") return "appInfos";
  if (relationship == "build") return "builds";
  // The general rule below would give "appStoreVersionExperimentV2s". Both experiment
  // relationships point at the same resource type, so this name needs its own case.
  if (relationship == "appStoreVersionExperimentV2") return "appStoreVersionExperiments";
  return relationship + "s";
}
// A single number from 1 to max, not a list: with limit(200), "200" passes while "0", "201" and
// "50,60" are refused.
QueryRule limit(int max) { return {"limit", {}, false, max}; }

// The standard query parameters every Google API method takes.
std::vector<QueryRule> google_query(std::vector<QueryRule> own = {}) {
  for (const char* key : {"$.xgafv", "access_token", "alt", "callback", "fields", "key", "oauth_token",
                          "prettyPrint", "quotaUser", "upload_protocol"}) {
    // These keys take any single value that is not empty. Since they are not lists, a comma in
    // `fields` stays part of the one value.
    own.push_back({key, {}, false, 0});
  }
  return own;
}

// Builds the body rule of a JSON:API request. Callers give key paths relative to "data", so
// "attributes.platform" is stored as "data.attributes.platform"; passing a path that already
// starts with "data." would double the prefix.
BodyRule asc_json(std::string type, Values required, Values allowed, std::map<std::string, Values> values = {},
                  std::map<std::string, ValueType> types = {}) {
  BodyRule rule;
  rule.kind = BodyKind::Json;
  rule.content_types = {"application/json"};
  // The resource type is mandatory in these bodies, and the values entry below pins it to the one
  // type the contract is about.
  rule.required = {"data.type"};
  for (std::string& key : required) rule.required.push_back("data." + key);
  for (std::string& key : allowed) rule.allowed.push_back("data." + key);
  rule.values["data.type"] = {std::move(type)};
  // The keys of `values` and `types` are relative to "data" as well. They constrain a field where
  // it is present; whether it must be present is decided by `required` alone.
  for (auto& [key, allowed_values] : values) rule.values["data." + key] = std::move(allowed_values);
  for (auto& [key, value_type] : types) rule.types["data." + key] = value_type;
  // Every relationship names the type of the resource it points at.
  for (const std::string& key : rule.required) {
    // A type given by the caller wins over the derived one. For "data.relationships.app" the
    // substring after the prefix is "app", so "data.relationships.app.data.type" must be "apps".
    if (key.rfind("data.relationships.", 0) == 0 && !rule.values.contains(key + ".data.type")) {
      rule.values[key + ".data.type"] = {related_type(key.substr(std::string_view("data.relationships.").size()))};
    }
  }
  // Optional relationships get the same type rule. It has no effect when the body leaves the
  // relationship out, because values_at then finds nothing to compare.
  for (const std::string& key : rule.allowed) {
    if (key.rfind("data.relationships.", 0) == 0 && !rule.values.contains(key + ".data.type")) {
      rule.values[key + ".data.type"] = {related_type(key.substr(std::string_view("data.relationships.").size()))};
    }
  }
  return rule;
}

// Unlike asc_json, this takes key paths from the root of the body and adds no prefix, since the
// Play bodies have no "data" envelope.
BodyRule json_object(Values required, Values allowed) {
  BodyRule rule;
  rule.kind = BodyKind::Json;
  rule.content_types = {"application/json"};
  rule.required = std::move(required);
  rule.allowed = std::move(allowed);
  return rule;
}

// Play's listing images are at most 15 MiB.
constexpr std::size_t kPlayImageLimit = 15'728'640;

// A track and its releases, each release's status one of the API's.
BodyRule track_body() {
  BodyRule rule = json_object({}, {"track", "releases"});
  // The "[]" makes values_at visit the elements of the array, so one bad status among several
  // releases is enough to refuse the body. A release without a status passes this check.
  rule.values["releases[].status"] = {"statusUnspecified", "draft", "inProgress", "halted", "completed"};
  rule.types["releases"] = ValueType::Array;
  // This refuses a bare number such as {"versionCodes": 12}. The elements inside the array are not
  // checked here.
  rule.types["releases[].versionCodes"] = ValueType::Array;
  return rule;
}

// An entry holds the operation name, API, method, path pattern, allowed path values, query rules,
// body rule and, where no bearer token is taken, a final false. Names in braces capture a path
// segment. The operation name is the key that scripted replies, recorded requests and the state
// checks use, so renaming one here means renaming it there too.
std::vector<Contract> make_contracts() {
  using A = FakeApi;
  const std::string play = "/androidpublisher/v3/applications/{package}";
  // Uploads use the same path under a leading "/upload", so the pattern for sending bytes never
  // matches the plain address, and the reverse.
  const std::string upload = "/upload/androidpublisher/v3/applications/{package}";
  std::vector<Contract> t;

  // App Store Connect.
  t.push_back({"apps.list", A::AppStoreConnect, "GET", "/v1/apps", {},
               {{"filter[bundleId]", {}, true, 0}, {"filter[name]", {}, true, 0}, {"filter[sku]", {}, true, 0},
                {"filter[id]", {}, true, 0}, fields("apps", kAppFields), limit(200),
                {"sort", {"bundleId", "-bundleId", "name", "-name", "sku", "-sku"}, true, 0}},
               {}});
  t.push_back({"apps.appStoreVersions", A::AppStoreConnect, "GET", "/v1/apps/{app}/appStoreVersions", {},
               {{"filter[platform]", kPlatforms, true, 0}, {"filter[versionString]", {}, true, 0},
                {"filter[appStoreState]", kVersionStates, true, 0}, {"filter[id]", {}, true, 0},
                fields("appStoreVersions", kVersionFields), limit(200)},
               {}});
  // The three required paths must be present in the body, and the rest may be left out. learn()
  // later reads the app and version string from this same body, so they must stay required for the
  // duplicate check to have data.
  t.push_back({"appStoreVersions.create", A::AppStoreConnect, "POST", "/v1/appStoreVersions", {}, {},
               asc_json("appStoreVersions",
                        {"attributes.platform", "attributes.versionString", "relationships.app"},
                        {"attributes.copyright", "attributes.reviewType", "attributes.releaseType",
                         "attributes.earliestReleaseDate", "attributes.usesIdfa",
                         "relationships.appStoreVersionLocalizations", "relationships.build"},
                        {{"attributes.platform", kPlatforms}})});
  // "{version}" is a placeholder that check_body replaces with the id captured from the path. A
  // PATCH to /v1/appStoreVersions/7 must therefore carry data.id "7"; any other id is refused.
  t.push_back({"appStoreVersions.update", A::AppStoreConnect, "PATCH", "/v1/appStoreVersions/{version}", {}, {},
               asc_json("appStoreVersions", {"id"},
                        {"attributes.versionString", "attributes.copyright", "attributes.reviewType",
                         "attributes.releaseType", "attributes.earliestReleaseDate", "attributes.usesIdfa",
                         "attributes.downloadable", "relationships.build"},
                        {{"id", {"{version}"}}}, {{"attributes.versionString", ValueType::String}})});
  t.push_back({"appStoreVersions.localizations", A::AppStoreConnect, "GET",
               "/v1/appStoreVersions/{version}/appStoreVersionLocalizations", {},
               {{"filter[locale]", {}, true, 0}, fields("appStoreVersionLocalizations", kVersionLocalizationFields),
                limit(200)},
               {}});
  // Update and create share these texts. The locale is left out on purpose of the shared list:
  // create requires it, while an update that sends it is refused as an unknown attribute.
  const Values version_localization_texts = {"attributes.description", "attributes.keywords",
                                             "attributes.marketingUrl", "attributes.promotionalText",
                                             "attributes.supportUrl", "attributes.whatsNew"};
  t.push_back({"appStoreVersionLocalizations.update", A::AppStoreConnect, "PATCH",
               "/v1/appStoreVersionLocalizations/{localization}", {}, {},
               asc_json("appStoreVersionLocalizations", {"id"}, version_localization_texts,
                        {{"id", {"{localization}"}}})});
  // The locale and the parent version are required here because the new localization has no id in
  // its path. The parent's id is what learn() stores to tie the localization to its version.
  t.push_back({"appStoreVersionLocalizations.create", A::AppStoreConnect, "POST",
               "/v1/appStoreVersionLocalizations", {}, {},
               asc_json("appStoreVersionLocalizations", {"attributes.locale", "relationships.appStoreVersion"},
                        version_localization_texts)});
  t.push_back({"apps.appInfos", A::AppStoreConnect, "GET", "/v1/apps/{app}/appInfos", {},
               {fields("appInfos", kAppInfoFields), limit(200)},
               {}});
  t.push_back({"appInfos.localizations", A::AppStoreConnect, "GET", "/v1/appInfos/{info}/appInfoLocalizations", {},
               {{"filter[locale]", {}, true, 0}, fields("appInfoLocalizations", kAppInfoLocalizationFields),
                limit(200)},
               {}});
  // attributes.name also appears in the required list of the create contract. The overlap does no
  // harm, because both lists are merely searched for a matching path.
  const Values app_info_texts = {"attributes.name", "attributes.subtitle", "attributes.privacyPolicyUrl",
                                 "attributes.privacyChoicesUrl", "attributes.privacyPolicyText"};
  t.push_back({"appInfoLocalizations.update", A::AppStoreConnect, "PATCH", "/v1/appInfoLocalizations/{localization}",
               {}, {},
               asc_json("appInfoLocalizations", {"id"}, app_info_texts, {{"id", {"{localization}"}}})});
  t.push_back({"appInfoLocalizations.create", A::AppStoreConnect, "POST", "/v1/appInfoLocalizations", {}, {},
               asc_json("appInfoLocalizations", {"attributes.locale", "attributes.name", "relationships.appInfo"},
                        app_info_texts)});
  t.push_back({"appStoreVersionLocalizations.screenshotSets", A::AppStoreConnect, "GET",
               "/v1/appStoreVersionLocalizations/{localization}/appScreenshotSets", {},
               {{"filter[screenshotDisplayType]", kDisplayTypes, true, 0}, fields("appScreenshotSets", kScreenshotSetFields),
                fields("appScreenshots", kScreenshotFields), limit(200)},
               {}});
  // Three kinds of parent are possible, so none of them is required by itself. A set whose parent
  // is not an App Store version localization gets no known version, and the state check then lets
  // its screenshots through.
  t.push_back({"appScreenshotSets.create", A::AppStoreConnect, "POST", "/v1/appScreenshotSets", {}, {},
               asc_json("appScreenshotSets", {"attributes.screenshotDisplayType"},
                        {"relationships.appStoreVersionLocalization", "relationships.appCustomProductPageLocalization",
                         "relationships.appStoreVersionExperimentTreatmentLocalization"},
                        {{"attributes.screenshotDisplayType", kDisplayTypes}})});
  t.push_back({"appScreenshotSets.screenshots", A::AppStoreConnect, "GET", "/v1/appScreenshotSets/{set}/appScreenshots",
               {}, {fields("appScreenshots", kScreenshotFields), limit(200)}, {}});
  t.push_back({"appScreenshots.delete", A::AppStoreConnect, "DELETE", "/v1/appScreenshots/{screenshot}", {}, {}, {}});
  // fileSize must be a JSON integer: 2048 passes, while "2048" and 2048.0 are refused as the wrong
  // type.
  t.push_back({"appScreenshots.create", A::AppStoreConnect, "POST", "/v1/appScreenshots", {}, {},
               asc_json("appScreenshots",
                        {"attributes.fileName", "attributes.fileSize", "relationships.appScreenshotSet"}, {}, {},
                        {{"attributes.fileSize", ValueType::Integer}, {"attributes.fileName", ValueType::String}})});
  // The body must repeat the screenshot id from the path, and `uploaded`, when sent, must be a
  // real boolean and not the text "true".
  t.push_back({"appScreenshots.update", A::AppStoreConnect, "PATCH", "/v1/appScreenshots/{screenshot}", {}, {},
               asc_json("appScreenshots", {"id"}, {"attributes.uploaded", "attributes.sourceFileChecksum"},
                        {{"id", {"{screenshot}"}}}, {{"attributes.uploaded", ValueType::Boolean}})});
  t.push_back({"appScreenshots.get", A::AppStoreConnect, "GET", "/v1/appScreenshots/{screenshot}", {},
               {fields("appScreenshots", kScreenshotFields), {"include", {"appScreenshotSet"}, true, 0}},
               {}});
  t.push_back({"builds.list", A::AppStoreConnect, "GET", "/v1/builds", {},
               {{"filter[app]", {}, true, 0}, {"filter[version]", {}, true, 0},
                {"filter[preReleaseVersion.version]", {}, true, 0},
                {"filter[preReleaseVersion.platform]", kPlatforms, true, 0},
                {"filter[processingState]", {"PROCESSING", "FAILED", "INVALID", "VALID"}, true, 0},
                {"filter[expired]", {"true", "false"}, true, 0}, {"filter[id]", {}, true, 0},
                fields("builds", kBuildFields),
                {"sort", {"version", "-version", "uploadedDate", "-uploadedDate", "preReleaseVersion",
                          "-preReleaseVersion"}, true, 0},
                limit(200)},
               {}});
  // Both flags are optional but must be booleans when present, so a body with nothing but the type
  // and the matching id also passes.
  t.push_back({"builds.update", A::AppStoreConnect, "PATCH", "/v1/builds/{build}", {}, {},
               asc_json("builds", {"id"},
                        {"attributes.usesNonExemptEncryption", "attributes.expired",
                         "relationships.appEncryptionDeclaration"},
                        {{"id", {"{build}"}}},
                        {{"attributes.usesNonExemptEncryption", ValueType::Boolean},
                         {"attributes.expired", ValueType::Boolean}})});
  // The body names the build while the path names the version, so data.id is required but not tied
  // to a path placeholder as in the update contracts.
  t.push_back({"appStoreVersions.build", A::AppStoreConnect, "PATCH", "/v1/appStoreVersions/{version}/relationships/build",
               {}, {}, asc_json("builds", {"id"}, {})});
  // The fifth value of the filter[app] rule marks it as required; a list request without that
  // filter is refused before the other parameters are looked at.
  t.push_back({"reviewSubmissions.list", A::AppStoreConnect, "GET", "/v1/reviewSubmissions", {},
               {{"filter[app]", {}, true, 0, true}, {"filter[platform]", kPlatforms, true, 0},
                {"filter[state]",
                 {"READY_FOR_REVIEW", "WAITING_FOR_REVIEW", "IN_REVIEW", "UNRESOLVED_ISSUES", "CANCELING", "COMPLETING",
                  "COMPLETE"},
                 true,
                 0},
                fields("reviewSubmissions", {"platform", "submittedDate", "state", "app", "items",
                                             "appStoreVersionForReview", "submittedByActor", "lastUpdatedByActor"}),
                limit(200)},
               {}});
  t.push_back({"reviewSubmissions.create", A::AppStoreConnect, "POST", "/v1/reviewSubmissions", {}, {},
               asc_json("reviewSubmissions", {"relationships.app", "attributes.platform"}, {},
                        {{"attributes.platform", kPlatforms}})});
  t.push_back({"reviewSubmissions.items", A::AppStoreConnect, "GET", "/v1/reviewSubmissions/{submission}/items", {},
               {{"include",
                 {"appStoreVersion", "appCustomProductPageVersion", "appStoreVersionExperiment",
                  "appStoreVersionExperimentV2", "appEvent"},
                 true,
                 0},
                fields("reviewSubmissionItems", {"state", "appStoreVersion", "appCustomProductPageVersion",
                                                 "appStoreVersionExperiment", "appStoreVersionExperimentV2", "appEvent",
                                                 "removed", "resolved"}),
                limit(200)},
               {}});
  // The submission is required, but the item's subject can be one of several relationships, so a
  // body that names no subject still passes these rules.
  t.push_back({"reviewSubmissionItems.create", A::AppStoreConnect, "POST", "/v1/reviewSubmissionItems", {}, {},
               asc_json("reviewSubmissionItems", {"relationships.reviewSubmission"},
                        {"relationships.appStoreVersion", "relationships.appCustomProductPageVersion",
                         "relationships.appStoreVersionExperiment", "relationships.appStoreVersionExperimentV2",
                         "relationships.appEvent"})});
  // Submitting and cancelling are the same operation with a different flag. A scripted reply that
  // must tell them apart has to look at the body.
  t.push_back({"reviewSubmissions.update", A::AppStoreConnect, "PATCH", "/v1/reviewSubmissions/{submission}", {}, {},
               asc_json("reviewSubmissions", {"id"}, {"attributes.submitted", "attributes.canceled"},
                        {{"id", {"{submission}"}}},
                        {{"attributes.submitted", ValueType::Boolean}, {"attributes.canceled", ValueType::Boolean}})});
  // The upload addresses a reservation hands out: no App Store Connect token goes there.
  t.push_back({"screenshot.chunk", A::ScreenshotUpload, "PUT", "/asset-upload/{asset}", {}, {},
               {BodyKind::Bytes, {"image/png"}, {}, {}, {}}, false});

  // Google's token endpoint.
  t.push_back({"google.token", A::GoogleToken, "POST", "/token", {}, {},
               {BodyKind::Form,
                {"application/x-www-form-urlencoded"},
                {"grant_type", "assertion"},
                {},
                {{"grant_type", {"urn:ietf:params:oauth:grant-type:jwt-bearer"}}}},
               false});

  // The Play Developer API, edits and what lives in them.
  const BodyRule app_edit = json_object({}, {"id", "expiryTimeSeconds"});
  // No key is required, but the body must still be a JSON object sent as application/json: "{}"
  // passes and an empty body does not.
  t.push_back({"edits.insert", A::PlayDeveloper, "POST", play + "/edits", {}, google_query(), app_edit});
  // The ":commit" suffix is part of the last segment, and match_path cuts it off, so the captured
  // edit id for ".../edits/7:commit" is "7". Both key lists of the body are empty, which leaves
  // "{}" as the one accepted object.
  t.push_back({"edits.commit", A::PlayDeveloper, "POST", play + "/edits/{edit}:commit", {},
               google_query({{"changesNotSentForReview", {"true", "false"}, false, 0},
                             {"changesInReviewBehavior",
                              {"CHANGES_IN_REVIEW_BEHAVIOR_TYPE_UNSPECIFIED", "CANCEL_IN_REVIEW_AND_SUBMIT",
                               "ERROR_IF_IN_REVIEW"},
                              false,
                              0},
                             {"inProgressReviewBehaviour", {}, false, 0}}),
               json_object({}, {})});
  t.push_back({"edits.delete", A::PlayDeveloper, "DELETE", play + "/edits/{edit}", {}, google_query(), {}});
  t.push_back({"edits.tracks.list", A::PlayDeveloper, "GET", play + "/edits/{edit}/tracks", {}, google_query(), {}});
  // The empty track list lets any name through, and the entry keeps the segment beside the other
  // checked path values. The body's own "track" key is not compared with the path.
  t.push_back({"edits.tracks.update", A::PlayDeveloper, "PUT", play + "/edits/{edit}/tracks/{track}",
               {{"track", kPlayTracks}}, google_query(), track_body()});
  t.push_back({"edits.bundles.list", A::PlayDeveloper, "GET", play + "/edits/{edit}/bundles", {}, google_query(), {}});
  // The body must be sent as application/octet-stream and hold at least one byte. Its contents are
  // not inspected.
  t.push_back({"edits.bundles.upload", A::PlayDeveloper, "POST", upload + "/edits/{edit}/bundles", {},
               google_query({{"uploadType", {"media", "multipart", "resumable"}, false, 0},
                             {"ackBundleInstallationWarning", {"true", "false"}, false, 0},
                             {"deviceTierConfigId", {}, false, 0}}),
               {BodyKind::Bytes, {"application/octet-stream"}, {}, {}, {}}});
  // All five keys are optional, but a key outside this list is refused, which catches a misspelt
  // name that would otherwise be ignored.
  t.push_back({"edits.listings.update", A::PlayDeveloper, "PUT", play + "/edits/{edit}/listings/{language}", {},
               google_query(),
               json_object({}, {"language", "title", "fullDescription", "shortDescription", "video"})});
  t.push_back({"edits.images.deleteall", A::PlayDeveloper, "DELETE",
               play + "/edits/{edit}/listings/{language}/{imageType}", {{"imageType", kPlayImageTypes}},
               google_query(), {}});
  // The subtype is open, so PNG and JPEG both pass as long as the type starts with "image/". The
  // last field is the size limit in bytes.
  t.push_back({"edits.images.upload", A::PlayDeveloper, "POST",
               upload + "/edits/{edit}/listings/{language}/{imageType}", {{"imageType", kPlayImageTypes}},
               google_query({{"uploadType", {"media", "multipart", "resumable"}, false, 0}}),
               {BodyKind::Bytes, {"image/*"}, {}, {}, {}, {}, kPlayImageLimit}});
  return t;
}

// ---- matching --------------------------------------------------------------

std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty parts are kept: "/v1/apps" gives "", "v1" and "apps", and an empty text gives one empty
  // part. check_query relies on this to refuse a list such as "a,,b".
  while (true) {
    std::size_t at = text.find(by, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool contains(const Values& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Matches a path against a pattern; fills the values of its "{name}" segments.
bool match_path(const std::string& pattern, const std::string& path, std::map<std::string, std::string>& out) {
  std::vector<std::string> want = split(pattern, '/');
  std::vector<std::string> got = split(path, '/');
  // A captured name covers exactly one segment, so different segment counts can never match, and a
  // trailing slash counts as an extra empty segment.
  if (want.size() != got.size()) return false;
  // Values are collected locally and moved out after the last segment matches, so a failed attempt
  // leaves `out` as it was.
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string& w = want[i];
    const std::string& g = got[i];
    std::size_t open = w.find('{');
    if (open == std::string::npos) {
      if (w != g) return false;
      continue;
    }
    // A segment holds at most one placeholder. For "{edit}:commit" the prefix is empty and the
    // suffix is ":commit"; given "7:commit", the value left between them is "7".
    std::size_t close = w.find('}', open);
    std::string prefix = w.substr(0, open);
    std::string suffix = w.substr(close + 1);
    // Using <= makes sure at least one character remains for the value. It also keeps the size
    // subtraction in the suffix check below from wrapping round.
    if (g.size() <= prefix.size() + suffix.size()) return false;
    if (g.compare(0, prefix.size(), prefix) != 0) return false;
    if (g.compare(g.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    std::string value = g.substr(prefix.size(), g.size() - prefix.size() - suffix.size());
    // In a segment with a suffix, a second colon means another custom verb: "7:x:commit" is
    // refused instead of giving the id "7:x". Without a suffix the colon is kept in the value.
    if (value.find(':') != std::string::npos && !suffix.empty()) return false;
    values[w.substr(open + 1, close - open - 1)] = value;
  }
  out = std::move(values);
  return true;
}

// What the service answers to a request it refuses.
struct Refusal {
  // The fallback status; the checks below set all three fields themselves.
  int status = 400;
  std::string code;  // App Store Connect's error code; Google's status word
  std::string detail;
};

// Writes a refusal in the error format of the addressed service, so a client's own error parsing
// runs against it. JSON bodies share the last line; the upload address returns early with plain
// text.
void answer(FakeApi api, const Refusal& refusal, httplib::Response& res) {
  res.status = refusal.status;
  Json body;
  switch (api) {
    case FakeApi::AppStoreConnect:
      // The extra pair of braces makes "errors" an array holding one object, and the status inside
      // it is text, unlike the numeric code in the Play form below.
      body = {{"errors",
               {{{"status", std::to_string(refusal.status)},
                 {"code", refusal.code},
                 {"title", "The request could not be processed"},
                 {"detail", refusal.detail}}}}};
      break;
    case FakeApi::PlayDeveloper:
      body = {{"error", {{"code", refusal.status}, {"message", refusal.detail}, {"status", refusal.code}}}};
      break;
    case FakeApi::GoogleToken:
      // The token endpoint's error word is fixed, so the refusal's own code is dropped here and
      // shows up just in the recorded violation.
      body = {{"error", "invalid_request"}, {"error_description", refusal.detail}};
      break;
    case FakeApi::ScreenshotUpload:
      res.set_content(refusal.detail, "text/plain");
      return;
  }
  res.set_content(body.dump(), "application/json");
}

// Chooses the error format by path alone, so it also works for requests that match no contract.
// Anything not recognised, including the "/upload/" addresses, is treated as Play.
FakeApi api_of_path(const std::string& path) {
  if (path.rfind("/v1/", 0) == 0 || path == "/v1") return FakeApi::AppStoreConnect;
  if (path == "/token") return FakeApi::GoogleToken;
  if (path.rfind("/asset-upload/", 0) == 0) return FakeApi::ScreenshotUpload;
  return FakeApi::PlayDeveloper;
}

std::string media_type(std::string content_type) {
  // Parameters are cut off and the case is folded before comparing: "Application/JSON ;
  // charset=utf-8" becomes "application/json".
  std::size_t semi = content_type.find(';');
  if (semi != std::string::npos) content_type.resize(semi);
  while (!content_type.empty() && content_type.back() == ' ') content_type.pop_back();
  // The unsigned char parameter matters, because tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(content_type.begin(), content_type.end(), content_type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return content_type;
}

// The query of the request line only: the server also files the fields of a
// form body under its parameters.
std::multimap<std::string, std::string> url_query(const std::string& target) {
  std::multimap<std::string, std::string> out;
  std::size_t mark = target.find('?');
  if (mark == std::string::npos) return out;
  // The text is split before it is decoded, so an encoded "%26" inside a value does not start a
  // new pair.
  for (const std::string& pair : split(std::string_view(target).substr(mark + 1), '&')) {
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key = httplib::detail::decode_url(pair.substr(0, eq), true);
    // The `true` turns "+" into a space, as in form encoding. A key without "=" is kept with an
    // empty value, which check_query then refuses.
    std::string value = eq == std::string::npos ? "" : httplib::detail::decode_url(pair.substr(eq + 1), true);
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

// Works in two passes: missing required parameters first, then the parameters that were sent. A
// repeated key is checked once for each time it occurs, since the query is a multimap.
std::optional<Refusal> check_query(const Contract& c, const std::multimap<std::string, std::string>& query) {
  const bool apple = c.api == FakeApi::AppStoreConnect;
  for (const QueryRule& rule : c.query) {
    // Presence is enough at this point; a required parameter with an empty value is caught by the
    // second pass.
    if (!rule.required || query.contains(rule.key)) continue;
    if (apple) return Refusal{400, "PARAMETER_ERROR.REQUIRED", "The parameter '" + rule.key + "' is required"};
    return Refusal{400, "INVALID_ARGUMENT", "Missing required parameter '" + rule.key + "'"};
  }
  for (const auto& [key, value] : query) {
    // A parameter without a rule is an error and not ignored, so a misspelt filter cannot quietly
    // return unfiltered data in a test.
    auto rule = std::find_if(c.query.begin(), c.query.end(), [&](const QueryRule& r) { return r.key == key; });
    if (rule == c.query.end()) {
      if (apple) return Refusal{400, "PARAMETER_ERROR.ILLEGAL", "The parameter '" + key + "' can not be used with this request"};
      return Refusal{400, "INVALID_ARGUMENT",
                     "Invalid JSON payload received. Unknown name \"" + key + "\": Cannot bind query parameter."};
    }
    // The value is already decoded here, so a list separated by "%2C" is split in the same way as
    // one with plain commas.
    Values given = rule->list ? split(value, ',') : Values{value};
    for (const std::string& one : given) {
      bool ok = !one.empty();
      if (ok && rule->max > 0) {
        // The order of these tests matters: stoi runs only on text made of digits and shorter than
        // six characters, so it neither throws nor overflows. With a maximum of 200, "200" passes,
        // and "201", "-5" and "000200" fail.
        ok = one.find_first_not_of("0123456789") == std::string::npos && one.size() < 6 && std::stoi(one) >= 1 &&
             std::stoi(one) <= rule->max;
      }
      if (ok && !rule->values.empty()) ok = contains(rule->values, one);
      if (!ok) {
        if (apple) return Refusal{400, "PARAMETER_ERROR.INVALID", "'" + one + "' is not a valid value for '" + key + "'"};
        return Refusal{400, "INVALID_ARGUMENT", "Invalid value at '" + key + "' (" + one + ")"};
      }
    }
  }
  return std::nullopt;
}

// An empty prefix adds no dot, so keys at the root are compared as "data" and not as ".data".
std::string join_path(const std::string& prefix, const std::string& key) {
  return prefix.empty() ? key : prefix + "." + key;
}

bool allows_under(const BodyRule& rule, const std::string& path) {
  // The added dot keeps the match to whole keys: "data.attributes" has allowed keys below it, but
  // "data.attribute" does not, although it starts the same text.
  auto under = [&](const std::string& p) { return p.rfind(path + ".", 0) == 0; };
  return std::any_of(rule.required.begin(), rule.required.end(), under) ||
         std::any_of(rule.allowed.begin(), rule.allowed.end(), under);
}

// The first key of `value` (at `prefix`) the rule does not allow.
std::optional<std::string> unknown_key(const BodyRule& rule, const Json& value, const std::string& prefix) {
  // A value that is not an object has no keys to judge. If "data" is an array, nothing is reported
  // here, and the required check then fails because it cannot reach data.type.
  if (!value.is_object()) return std::nullopt;
  for (const auto& [key, inner] : value.items()) {
    std::string path = join_path(prefix, key);
    // A key that is listed itself is accepted with everything below it, so the search does not go
    // into it. That is why "releases" may hold objects whose own keys appear in no list.
    if (contains(rule.required, path) || contains(rule.allowed, path)) continue;
    // A key on the way to an allowed one is entered and not refused. With
    // "data.attributes.platform" allowed, "data" and "data.attributes" are entered, and
    // "data.attributes.color" is returned as unknown.
    if (!allows_under(rule, path)) return path;
    if (auto deeper = unknown_key(rule, inner, path)) return deeper;
  }
  return std::nullopt;
}

// Every value at a path whose keys may end in "[]" (each element of the array there).
void values_at(const Json& node, const std::vector<std::string>& keys, std::size_t i, std::vector<const Json*>& out) {
  if (i == keys.size()) {
    out.push_back(&node);
    return;
  }
  std::string key = keys[i];
  // The size test leaves a bare "[]" as an ordinary key, and the marker is removed before the
  // lookup: "releases[]" looks up "releases".
  const bool each = key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0;
  if (each) key.resize(key.size() - 2);
  if (!node.is_object()) return;
  auto it = node.find(key);
  // A missing key adds nothing to the result, so type and value rules apply to optional fields
  // without making them required.
  if (it == node.end()) return;
  if (!each) {
    values_at(*it, keys, i + 1, out);
    return;
  }
  if (!it->is_array()) return;
  for (const Json& element : *it) values_at(element, keys, i + 1, out);
}

// The returned pointers lead into `root`, which must outlive them and stay unchanged. For
// "releases[].status" and two releases that both have a status, two pointers come back.
std::vector<const Json*> values_at(const Json& root, const std::string& path) {
  std::vector<const Json*> out;
  values_at(root, split(path, '.'), 0, out);
  return out;
}

bool has_type(const Json& value, ValueType type) {
  switch (type) {
    case ValueType::String: return value.is_string();
    // True for 12 but not for 12.0 or "12".
    case ValueType::Integer: return value.is_number_integer();
    case ValueType::Boolean: return value.is_boolean();
    case ValueType::Array: return value.is_array();
    case ValueType::Object: return value.is_object();
  }
  return false;
}

bool accepts_media_type(const Values& accepted, const std::string& type) {
  for (const std::string& a : accepted) {
    if (a == type) return true;
    if (a.size() > 2 && a.compare(a.size() - 2, 2, "/*") == 0 && type.rfind(a.substr(0, a.size() - 1), 0) == 0 &&
        type.size() > a.size() - 1) {
      return true;
    }
  }
  return false;
}

// Follows plain keys and has no "[]" form, so required paths must not use that marker. A key
// holding null counts as present, and a null pointer means the path is not there.
const Json* at_path(const Json& root, const std::string& path) {
  const Json* node = &root;
  for (const std::string& key : split(path, '.')) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// The JSON:API section a key path falls in, for App Store Connect's error codes.
std::string entity_code(const std::string& path, std::string_view what) {
  // "data.attributes.locale" with "REQUIRED" gives "ENTITY_ERROR.ATTRIBUTE.REQUIRED". Paths
  // outside the two sections, such as "data.id", get the plain code and `what` is dropped.
  if (path.rfind("data.attributes.", 0) == 0) return "ENTITY_ERROR.ATTRIBUTE." + std::string(what);
  if (path.rfind("data.relationships.", 0) == 0) return "ENTITY_ERROR.RELATIONSHIP." + std::string(what);
  return "ENTITY_ERROR";
}

// Checks in a fixed order: media type, size or syntax, unknown keys, required keys, types, then
// values. The first problem found is returned, so a body with several faults reports one of them.
std::optional<Refusal> check_body(const Contract& c, const httplib::Request& req,
                                  const std::map<std::string, std::string>& path_values) {
  const BodyRule& rule = c.body;
  const bool apple = c.api == FakeApi::AppStoreConnect;
  // The status and code passed in count for App Store Connect alone. For the other services a
  // refusal becomes 400 with INVALID_ARGUMENT, whatever the caller gave.
  auto refuse = [&](int apple_status, std::string code, std::string detail) {
    if (apple) return Refusal{apple_status, std::move(code), std::move(detail)};
    return Refusal{400, "INVALID_ARGUMENT", std::move(detail)};
  };
  std::string type = req.has_header("Content-Type") ? media_type(req.get_header_value("Content-Type")) : "";
  // Any byte in the body is refused, "{}" included. The Content-Type header is not looked at in
  // this case.
  if (rule.kind == BodyKind::None) {
    if (!req.body.empty()) return refuse(400, "PARAMETER_ERROR.INVALID", "This request takes no body");
    return std::nullopt;
  }
  if (!accepts_media_type(rule.content_types, type)) {
    return refuse(415, "ENTITY_ERROR", "Content-Type '" + type + "' is not accepted here");
  }
  if (rule.kind == BodyKind::Bytes) {
    if (req.body.empty()) return refuse(400, "ENTITY_ERROR", "The upload has no bytes");
    // A limit of 0 means no limit. The comparison is strict, so an upload of exactly max_bytes
    // passes.
    if (rule.max_bytes > 0 && req.body.size() > rule.max_bytes) {
      return refuse(413, "ENTITY_ERROR", "The upload of " + std::to_string(req.body.size()) + " bytes is over the " +
                                             std::to_string(rule.max_bytes) + " bytes taken");
    }
    return std::nullopt;
  }

  Json body = Json::object();
  if (rule.kind == BodyKind::Form) {
    // An empty form body still gives one empty part and so one empty key, which the unknown-key
    // check below refuses.
    for (const std::string& pair : split(req.body, '&')) {
      std::size_t eq = pair.find('=');
      std::string key = pair.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : httplib::detail::decode_url(pair.substr(eq + 1), true);
      // A later field would otherwise overwrite the earlier one without a trace.
      if (body.contains(key)) return refuse(400, "ENTITY_ERROR", "Repeated form field " + key);
      body[key] = value;
    }
  } else {
    try {
      // This parse throws on bad input, unlike the parses elsewhere that return a discarded value,
      // and the exception becomes the 422 answer.
      body = Json::parse(req.body);
    } catch (const Json::exception&) {
      return refuse(422, "ENTITY_UNPROCESSABLE", "The request entity is not valid JSON");
    }
    if (!body.is_object()) return refuse(422, "ENTITY_UNPROCESSABLE", "The request entity is not an object");
  }

  if (auto unknown = unknown_key(rule, body, "")) {
    // For a key without a dot, rfind gives npos, and adding 1 wraps to 0, so the whole key is
    // taken as the name.
    std::string name = unknown->substr(unknown->rfind('.') + 1);
    if (apple) {
      const Json* type_value = at_path(body, "data.type");
      // The type rules have not run yet, so data.type may be missing or not be text; "?" then
      // takes its place in the message.
      std::string resource = type_value && type_value->is_string() ? type_value->get<std::string>() : "?";
      return Refusal{409, entity_code(*unknown, "UNKNOWN"),
                     "'" + name + "' is not a valid field of the resource '" + resource + "'"};
    }
    return Refusal{400, "INVALID_ARGUMENT", "Invalid JSON payload received. Unknown name \"" + name + "\""};
  }
  for (const std::string& path : rule.required) {
    if (!at_path(body, path)) return refuse(409, entity_code(path, "REQUIRED"), "'" + path + "' is required");
  }
  for (const auto& [path, value_type] : rule.types) {
    for (const Json* value : values_at(body, path)) {
      if (!has_type(*value, value_type)) {
        return refuse(409, entity_code(path, "INVALID"),
                      "'" + value->dump() + "' has the wrong type for '" + path + "'");
      }
    }
  }
  for (const auto& [path, allowed] : rule.values) {
    // Replaces placeholders such as "{build}" with the value captured from the path. For
    // /v1/builds/42 the accepted list becomes "42", so a body with data.id "43" is refused with
    // 409.
    Values expanded;
    for (const std::string& v : allowed) {
      if (v.size() > 2 && v.front() == '{' && v.back() == '}') {
        auto it = path_values.find(v.substr(1, v.size() - 2));
        expanded.push_back(it == path_values.end() ? v : it->second);
      } else {
        expanded.push_back(v);
      }
    }
    for (const Json* value : values_at(body, path)) {
      // Accepted values are texts, so a number never matches, even if its digits are the same. The
      // type is tested first because get<std::string>() throws on other types.
      if (!value->is_string() || !contains(expanded, value->get<std::string>())) {
        return refuse(409, entity_code(path, "INVALID"), "'" + value->dump() + "' is not valid for '" + path + "'");
      }
    }
  }
  return std::nullopt;
}

std::optional<Refusal> check_auth(const Contract& c, const httplib::Request& req) {
  bool has = req.has_header("Authorization");
  // The rule works both ways: an address marked as taking no bearer token refuses a request that
  // carries one, so credentials sent to the wrong place show up as a violation.
  if (!c.bearer) {
    if (has) return Refusal{400, "INVALID_ARGUMENT", "This address takes no Authorization header"};
    return std::nullopt;
  }
  // The match is case-sensitive and includes the space. The token checks depend on it, because
  // they cut off exactly these seven characters.
  if (has && req.get_header_value("Authorization").rfind("Bearer ", 0) == 0) return std::nullopt;
  if (c.api == FakeApi::AppStoreConnect) {
    return Refusal{401, "NOT_AUTHORIZED", "Provide a properly configured and signed bearer token"};
  }
  return Refusal{401, "UNAUTHENTICATED", "Request is missing required authentication credential."};
}

// The refusal of an App Store Connect token that is malformed, expired or
// older than `max_age` at `now`, or nothing.
std::optional<Refusal> check_token_age(const httplib::Request& req, std::chrono::seconds max_age, std::int64_t now) {
  const Refusal expired{401, "NOT_AUTHORIZED", "Provide a properly configured and signed bearer token, and make sure "
                                               "that it has not expired."};
  // check_auth must have passed before this runs. Without its "Bearer " prefix the header could be
  // shorter than seven characters, and substr would then throw.
  std::string token = req.get_header_value("Authorization").substr(std::string_view("Bearer ").size());
  std::size_t first = token.find('.');
  // If there is no first dot, npos is carried on, so the single test below covers tokens with no
  // dot as well as those with one.
  std::size_t second = first == std::string::npos ? first : token.find('.', first + 1);
  if (second == std::string::npos) return expired;
  Result<std::string> header = base64url_decode(token.substr(0, first));
  Result<std::string> claims = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!header || !claims) return expired;
  Json h = Json::parse(*header, nullptr, false);
  Json c = Json::parse(*claims, nullptr, false);
  // is_object() has to come before value(), which throws on anything but an object. A failed parse
  // gives a discarded value, which is not an object either.
  if (!h.is_object() || h.value("alg", "") != "ES256" || !c.is_object()) return expired;
  if (!c.contains("iat") || !c["iat"].is_number_integer() || !c.contains("exp") || !c["exp"].is_number_integer()) {
    return expired;
  }
  const auto iat = c["iat"].get<std::int64_t>();
  const auto exp = c["exp"].get<std::int64_t>();
  // Both limits are exclusive. With a maximum age of 60 and iat 1000, the token passes at 1059 and
  // is refused at 1060, even when exp lies later.
  if (now >= exp || now - iat >= max_age.count()) return expired;
  return std::nullopt;
}

// The refusal of an App Store Connect token that the service would not take:
// not signed by the key, another key id or audience, living longer than 20
// minutes, or expired at `now`.
std::optional<Refusal> check_token(const httplib::Request& req, const std::string& public_pem,
                                   const std::string& key_id, std::int64_t now) {
  const Refusal refused{401, "NOT_AUTHORIZED", "Provide a properly configured and signed bearer token, and make sure "
                                              "that it has not expired."};
  std::string token = req.get_header_value("Authorization").substr(std::string_view("Bearer ").size());
  // Exactly two dots means three parts, so both find calls below succeed and the cuts need no
  // further tests.
  if (std::count(token.begin(), token.end(), '.') != 2) return refused;
  std::size_t a = token.find('.');
  std::size_t b = token.find('.', a + 1);
  Result<std::string> header = base64url_decode(token.substr(0, a));
  Result<std::string> claims = base64url_decode(token.substr(a + 1, b - a - 1));
  Result<std::string> signature = base64url_decode(token.substr(b + 1));
  if (!header || !claims || !signature) return refused;
  Json h = Json::parse(*header, nullptr, false);
  Json c = Json::parse(*claims, nullptr, false);
  if (!h.is_object() || !c.is_object()) return refused;
  if (h.value("alg", "") != "ES256" || h.value("kid", "") != key_id) return refused;
  // The issuer must be present as text, but its value is not compared with anything.
  if (!c.contains("aud") || c["aud"] != "appstoreconnect-v1" || !c.contains("iss") || !c["iss"].is_string()) {
    return refused;
  }
  if (!c.contains("iat") || !c["iat"].is_number_integer() || !c.contains("exp") || !c["exp"].is_number_integer()) {
    return refused;
  }
  const auto iat = c["iat"].get<std::int64_t>();
  const auto exp = c["exp"].get<std::int64_t>();
  // 20 * 60 is 1200 seconds: with iat 1000, an exp of 2200 is accepted and 2201 is refused. A
  // token whose exp equals `now` has already expired.
  if (exp - iat > 20 * 60 || now >= exp) return refused;
  // The last part is the text up to the second dot, still encoded, because a JWT signature covers
  // the encoded header and claims and not the decoded JSON.
  TokenParts parts{*header, *claims, *signature, token.substr(0, b)};
  if (!signature_verifies(parts, public_pem, true)) return refused;
  return std::nullopt;
}

// The id under data.relationships.{name}.data of a JSON body, or "".
std::string related_id(const Json& body, const std::string& name) {
  const Json* id = at_path(body, "data.relationships." + name + ".data.id");
  return id && id->is_string() ? id->get<std::string>() : "";
}

// Missing and non-text values both become "", so callers can treat "" as not known. It also
// accepts a value that is not an object, such as a failed parse.
std::string string_at(const Json& value, const std::string& path) {
  const Json* found = at_path(value, path);
  return found && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

const std::vector<Contract>& store_contracts() {
  // Built once, on the first call, and kept until the program ends, so handle() can hold a pointer
  // to an entry while it works on a request.
  static const std::vector<Contract> table = make_contracts();
  return table;
}

// ---- the server ------------------------------------------------------------

StoreFake::StoreFake() {
  // Binding comes first, so the port is known before the thread starts and url() can be used
  // below. The address is loopback, and the system picks a free port, which lets several fakes run
  // at once.
  port_ = server_.bind_to_any_port("127.0.0.1");
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // One pattern sends every path to the same handler, so an unknown address gets the fake's own
  // refusal and is recorded too.
  const std::string any = R"(.*)";
  server_.Get(any, handler);
  server_.Post(any, handler);
  server_.Put(any, handler);
  server_.Patch(any, handler);
  server_.Delete(any, handler);
  // The handlers are registered before this thread starts listening. The loop after it waits until
  // the server runs, so a test can send requests as soon as the constructor returns.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
  StoreEndpoints e;
  e.app_store_connect = url();
  e.play_api = url();
  e.play_upload = url();
  // The path must match the one in the google.token contract and in api_of_path.
  e.google_token = url("/token");
  e.play_console = "https://console.test";
  endpoints_.emplace(e);
}

StoreFake::~StoreFake() {
  // Stopping makes the listening call return, which lets join() finish. After that no handler is
  // running, so the violations can be read without the lock.
  server_.stop();
  thread_.join();
  // A violation a test did not take with take_violations() fails that test, even if the code under
  // test hid the error answer.
  for (const std::string& violation : violations_) ADD_FAILURE() << "store contract violated: " << violation;
}

std::string StoreFake::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces the whole queue for this operation. An empty list still counts as scripted, so the
// operation then gets the default answer and not the shared fallback replies.
void StoreFake::on(const std::string& operation, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  scripted_[operation] = std::move(replies);
}

// These replies serve the operations that have no entry of their own, and those operations use up
// one shared queue in order of arrival.
void StoreFake::replies(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(replies);
}

std::vector<FakeRequest> StoreFake::seen() const {
  std::lock_guard lock(mutex_);
  // The caller gets a copy made under the lock, so it can be read while the server goes on adding
  // requests.
  return seen_;
}

std::vector<FakeRequest> StoreFake::seen(std::string_view operation) const {
  std::vector<FakeRequest> out;
  // The loop works on a temporary copy, so moving entries out of it leaves the recorded requests
  // as they are. The lock is taken inside seen().
  for (FakeRequest& r : seen()) {
    if (r.operation == operation) out.push_back(std::move(r));
  }
  return out;
}

// The names come in the order the requests were recorded, refused ones included. A request that
// matched no contract has an empty name.
std::vector<std::string> StoreFake::operations() const {
  std::vector<std::string> out;
  for (const FakeRequest& r : seen()) out.push_back(r.operation);
  return out;
}

void StoreFake::verify_tokens(std::string public_key_pem, std::string key_id) {
  std::lock_guard lock(mutex_);
  // From the next request on, App Store Connect tokens must be signed by this key and carry this
  // key id. A second call replaces the pair.
  token_key_.emplace(std::move(public_key_pem), std::move(key_id));
}

void StoreFake::set_version_state(const std::string& version_id, const std::string& state) {
  std::lock_guard lock(mutex_);
  // Creates the entry if the version has not been seen, with no app and no version text.
  // "READY_FOR_SALE" is the state that makes state_refusal block changes.
  asc_.versions[version_id].state = state;
}

// Finds requests that fit their contract but not what the store holds. It reads the remembered
// state without locking, so the caller must hold the mutex, as handle() does.
std::optional<StoreFake::Refused> StoreFake::state_refusal(const FakeRequest& seen, const std::string& body_text) const {
  // A DELETE may have no body; the parse then gives a discarded value, and related_id and
  // string_at answer "" for it.
  const Json body = Json::parse(body_text, nullptr, false);
  auto value_of = [](const std::map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
  };
  auto path_value = [&](const std::string& name) { return value_of(seen.path_values, name); };
  // The version a localization, set or screenshot belongs to, as far as known.
  auto version_of_localization = [&](const std::string& localization) {
    return value_of(asc_.localization_version, localization);
  };
  auto version_of_set = [&](const std::string& set) {
    return version_of_localization(value_of(asc_.set_localization, set));
  };
  // Three lookups chained: screenshot to set, set to localization, localization to version. An
  // unknown id at any step gives "" and, in the end, no version.
  auto version_of_screenshot = [&](const std::string& shot) { return version_of_set(value_of(asc_.screenshot_set, shot)); };

  std::string version;
  const std::string& op = seen.operation;
  if (op == "appStoreVersionLocalizations.update") version = version_of_localization(path_value("localization"));
  if (op == "appScreenshotSets.create") version = version_of_localization(related_id(body, "appStoreVersionLocalization"));
  if (op == "appScreenshots.create") version = version_of_set(related_id(body, "appScreenshotSet"));
  if (op == "appScreenshots.update" || op == "appScreenshots.delete") {
    version = version_of_screenshot(path_value("screenshot"));
  }
  if (op == "appStoreVersions.update" || op == "appStoreVersions.build") version = path_value("version");
  // An empty version means the link was never learned. Such a request is let through, so a test
  // need not script the listing calls first.
  if (!version.empty()) {
    auto it = asc_.versions.find(version);
    if (it != asc_.versions.end() && it->second.state == "READY_FOR_SALE") {
      return Refused{409, "STATE_ERROR",
                     "The version " + it->second.version_string + " is READY_FOR_SALE: it can no longer be changed"};
    }
  }
  if (op == "appStoreVersions.create") {
    const std::string app = related_id(body, "app");
    const std::string wanted = string_at(body, "data.attributes.versionString");
    for (const auto& [id, known] : asc_.versions) {
      // The same version text under another app is no conflict. An entry with an unknown app
      // counts as a match; one arises when an update names a version that was not listed or
      // created before.
      if (known.version_string == wanted && (known.app.empty() || known.app == app)) {
        return Refused{409, "ENTITY_ERROR.ATTRIBUTE.INVALID.DUPLICATE",
                       "You cannot create a new version of the App in the current state: version " + wanted +
                           " exists (" + id + ")"};
      }
    }
  }
  return std::nullopt;
}

// Remembers from a successful exchange which version, localization, set and screenshot belong
// together, for state_refusal to use later. Like that method it expects the mutex to be held.
void StoreFake::learn(const FakeRequest& seen, const std::string& request_body, const httplib::Response& res) {
  // A scripted failure must leave the remembered state alone, since the store would not have
  // changed either.
  if (res.status < 200 || res.status > 299) return;
  const Json reply = Json::parse(res.body, nullptr, false);
  const Json body = Json::parse(request_body, nullptr, false);
  const std::string& op = seen.operation;
  auto path_value = [&](const std::string& name) {
    auto it = seen.path_values.find(name);
    return it == seen.path_values.end() ? std::string() : it->second;
  };
  // Collects the ids of a list reply. Entries without a text id are skipped, and a reply whose
  // "data" is not an array gives an empty list.
  auto listed_ids = [&]() {
    std::vector<std::string> ids;
    const Json* data = at_path(reply, "data");
    if (!data || !data->is_array()) return ids;
    for (const Json& entry : *data) {
      if (entry.is_object() && entry.contains("id") && entry["id"].is_string()) ids.push_back(entry["id"]);
    }
    return ids;
  };
  // This is "" for list replies, because "data" is an array there, and for create replies without
  // an id. The create branches test for it, so no entry is stored under an empty key.
  const std::string created = string_at(reply, "data.id");
  if (op == "apps.appStoreVersions") {
    const Json* data = at_path(reply, "data");
    if (!data || !data->is_array()) return;
    for (const Json& entry : *data) {
      const std::string id = string_at(entry, "id");
      if (id.empty()) continue;
      AscVersion& known = asc_.versions[id];
      known.app = path_value("app");
      // A reply may leave attributes out, so a missing text or state keeps what was known before
      // and does not erase it.
      if (auto text = string_at(entry, "attributes.versionString"); !text.empty()) known.version_string = text;
      if (auto state = string_at(entry, "attributes.appStoreState"); !state.empty()) known.state = state;
    }
  } else if (op == "appStoreVersions.create" && !created.empty()) {
    // The app and version text come from the request, so a scripted reply needs no more than
    // data.id. The state is set here and not read from the reply.
    asc_.versions[created] = {related_id(body, "app"), string_at(body, "data.attributes.versionString"),
                              "PREPARE_FOR_SUBMISSION"};
  } else if (op == "appStoreVersions.update") {
    if (auto text = string_at(body, "data.attributes.versionString"); !text.empty()) {
      asc_.versions[path_value("version")].version_string = text;
    }
  } else if (op == "appStoreVersions.localizations") {
    // The listed items do not have to name their parent: it is the id in the path of the request
    // that listed them.
    for (const std::string& id : listed_ids()) asc_.localization_version[id] = path_value("version");
  } else if (op == "appStoreVersionLocalizations.create" && !created.empty()) {
    asc_.localization_version[created] = related_id(body, "appStoreVersion");
  } else if (op == "appStoreVersionLocalizations.screenshotSets") {
    for (const std::string& id : listed_ids()) asc_.set_localization[id] = path_value("localization");
  } else if (op == "appScreenshotSets.create" && !created.empty()) {
    // For a set with another kind of parent, related_id gives "", which later lookups treat as not
    // known.
    asc_.set_localization[created] = related_id(body, "appStoreVersionLocalization");
  } else if (op == "appScreenshotSets.screenshots") {
    for (const std::string& id : listed_ids()) asc_.screenshot_set[id] = path_value("set");
  } else if (op == "appScreenshots.create" && !created.empty()) {
    asc_.screenshot_set[created] = related_id(body, "appScreenshotSet");
  }
}

// An empty clock means the real time is used. The same clock also serves the expiry test of
// verify_tokens, so a test can move both with one function.
void StoreFake::refuse_tokens_older_than(std::chrono::seconds max_age, std::function<std::int64_t()> now) {
  std::lock_guard lock(mutex_);
  max_token_age_ = max_age;
  token_clock_ = std::move(now);
}

std::vector<std::string> StoreFake::take_violations() {
  std::lock_guard lock(mutex_);
  // Hands the list over and leaves an empty one behind, so violations a test expects are no longer
  // reported by the destructor.
  return std::exchange(violations_, {});
}

void StoreFake::handle(const httplib::Request& req, httplib::Response& res) {
  FakeRequest seen;
  seen.method = req.method;
  seen.path = req.path;
  seen.query = url_query(req.target);
  if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
  if (req.has_header("Content-Type")) seen.content_type = req.get_header_value("Content-Type");
  seen.body = req.body;
  // Requests sent over one kept-alive connection share the client port, so a difference here shows
  // that a new connection was opened.
  seen.remote_port = req.remote_port;

  const FakeApi api = api_of_path(req.path);
  const Contract* contract = nullptr;
  // Separates a known path with the wrong method, answered 405, from a path no contract has,
  // answered 404.
  bool path_known = false;
  for (const Contract& c : store_contracts()) {
    std::map<std::string, std::string> values;
    if (!match_path(c.path, req.path, values)) continue;
    path_known = true;
    // The search goes on after a method mismatch, because several contracts share a path, such as
    // GET, PATCH and DELETE on one screenshot.
    if (c.method != req.method) continue;
    contract = &c;
    seen.path_values = std::move(values);
    break;
  }

  std::optional<Refusal> refusal;
  if (!contract) {
    refusal = path_known ? Refusal{405, api == FakeApi::AppStoreConnect ? "METHOD_NOT_ALLOWED" : "INVALID_ARGUMENT",
                                   "The request method is not valid for the resource path."}
                         : Refusal{404, "NOT_FOUND", "The path provided does not match a defined resource."};
  } else {
    seen.operation = contract->operation;
    for (const auto& [name, allowed] : contract->path_values) {
      const std::string& value = seen.path_values[name];
      // An empty list of allowed values accepts any text, as for track names.
      if (!allowed.empty() && !contains(allowed, value)) {
        refusal = api == FakeApi::AppStoreConnect
                      ? Refusal{404, "NOT_FOUND", "'" + value + "' is not a resource"}
                      : Refusal{400, "INVALID_ARGUMENT", "Invalid value at '" + name + "' (" + value + ")"};
        break;
      }
    }
    // From here on each check runs only if the ones before it passed. Credentials come before
    // query and body, so an unauthorised request gets 401 whatever else is wrong with it.
    if (!refusal) refusal = check_auth(*contract, req);
    if (!refusal && contract->api == FakeApi::AppStoreConnect && contract->bearer) {
      std::optional<std::chrono::seconds> max_age;
      std::function<std::int64_t()> clock;
      std::optional<std::pair<std::string, std::string>> key;
      {
        // The settings are copied and the lock is released before the checks, since the clock is
        // the test's own function and may call back into the fake.
        std::lock_guard lock(mutex_);
        max_age = max_token_age_;
        clock = token_clock_;
        key = token_key_;
      }
      const std::int64_t now = clock ? clock() : now_unix();
      // The age test does not look at the signature; the full check after it runs just when
      // verify_tokens() has supplied a key.
      if (max_age) refusal = check_token_age(req, *max_age, now);
      if (!refusal && key) refusal = check_token(req, key->first, key->second, now);
    }
    if (!refusal) refusal = check_query(*contract, seen.query);
    if (!refusal) refusal = check_body(*contract, req, seen.path_values);
  }

  Reply reply;
  std::string seen_operation;
  std::map<std::string, std::string> seen_path_values;
  {
    std::lock_guard lock(mutex_);
    if (!refusal) {
      // State is checked last, under the lock, on a request already known to fit its contract, so
      // the ids it looks up are in their expected places.
      if (auto broken = state_refusal(seen, req.body)) refusal = Refusal{broken->status, broken->code, broken->detail};
    }
    if (refusal) {
      // A refused request does not use up a scripted reply, so the queue stays in step with the
      // accepted requests.
      violations_.push_back(req.method + " " + req.path + " → " + std::to_string(refusal->status) + " " +
                            refusal->code + ": " + refusal->detail);
    } else {
      auto it = scripted_.find(seen.operation);
      std::vector<Reply>* queue = it != scripted_.end() ? &it->second : &fallback_;
      if (!queue->empty()) {
        reply = queue->front();
        // The last reply stays in the queue and is repeated: with replies A and B, four requests
        // get A, B, B, B.
        if (queue->size() > 1) queue->erase(queue->begin());
      }
    }
    // Copied before the move below empties `seen`; learn() needs both values after the reply has
    // been made.
    seen_operation = seen.operation;
    seen_path_values = seen.path_values;
    seen_.push_back(std::move(seen));
  }
  if (refusal) {
    answer(api, *refusal, res);
    return;
  }
  // Runs without the lock, so a scripted reply may call seen() or on(). Its own request is already
  // recorded by then.
  if (reply) {
    reply(req, res);
  } else if (req.method == "DELETE") {
    // With nothing scripted, a DELETE succeeds without content and other methods get an empty JSON
    // object.
    res.status = 204;
  } else {
    res.set_content("{}", "application/json");
  }
  FakeRequest learned;
  learned.operation = seen_operation;
  learned.path_values = seen_path_values;
  std::lock_guard lock(mutex_);
  // Learning happens before the handler returns, and so before the client has the answer; its next
  // request is checked against the updated state.
  learn(learned, req.body, res);
}

}  // namespace mq::test
