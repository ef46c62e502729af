/*
 * Pins down the JSON form of a library item: what item_file_text writes, what parse_item accepts
 * and refuses, and the names and labels of kinds and statuses. Writing and reading are tested
 * against each other with a full item, then each alone at its edges, since the reader also meets
 * files that the writer would not produce. The last test covers kind_from_extension, which picks
 * an item's kind from a path alone.
 */
#include "desktop-kit/src/library/item.h"

#include <gtest/gtest.h>

#include <string>

namespace kit {
namespace {

// The smallest readable item file, with `extra` members added before the last one.
std::string item_text(std::string_view extra = "") {
  // `extra` lands between the comma after "ready" and the "date" member, so it must be empty or
  // end with a comma of its own: `"updated":-1,` gives `"status":"ready","updated":-1,"date":...`.
  return std::string(R"({"id":"x","app":"lumvane","kind":"video","title":"T","status":"ready",)") +
         std::string(extra) + R"("date":"2026-11-04"})";
}

TEST(LibraryItem, RoundTripKeepsEveryField) {
  Item item;
  item.id = "take:7";
  item.app = "lumvane";
  item.kind = ItemKind::Audio;
  item.title = "Café intro";
  item.status = ItemStatus::Polishing;
  item.manual = true;
  // Differs from `status`, so a mix-up of the two members would break the round trip.
  item.auto_status = ItemStatus::Recording;
  item.network = "YouTube";
  item.files = {File{"/v/a.wav", FileRole::Audio}, File{"/v/t.png", FileRole::Thumbnail}};
  // The repeated "a" must survive in its place: tags are an ordered list, not a set.
  item.tags = {"a", "b", "a"};
  item.links = {Link{"senmora", "Draft 1", "senmora://d/1"}};
  item.date = "2026-11-04T09:00";
  item.open = "lumvane://take/7";
  item.notes = "Cut 3\nthen ✂";
  item.url = "https://example.invalid/v";
  item.updated = 1790000000;
  const std::string text = item_file_text(item);
  auto back = parse_item(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, item);
  // UTF-8 as is, two-space indent, no final line break.
  EXPECT_NE(text.find("\"title\": \"Café intro\""), std::string::npos);
  EXPECT_NE(text.find("\n  \"files\": [\n    {\n      \"path\""), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST(LibraryItem, WriterLeavesOutEmptyMembersButAlwaysFiles) {
  // `kind` and `status` are left unset, so the expected text also fixes their defaults, video and
  // planned. `updated` is written even when it is 0.
  Item item;
  item.id = "i";
  item.app = "library";
  item.title = "t";
  item.date = "2026-11-04";
  EXPECT_EQ(item_file_text(item),
            "{\n"
            "  \"id\": \"i\",\n"
            "  \"app\": \"library\",\n"
            "  \"kind\": \"video\",\n"
            "  \"title\": \"t\",\n"
            "  \"status\": \"planned\",\n"
            "  \"files\": [],\n"
            "  \"date\": \"2026-11-04\",\n"
            "  \"updated\": 0\n"
            "}");
}

TEST(LibraryItem, OptionalMembersReadAsTheirDefaults) {
  // Missing and null read alike for these members. An unknown key is ignored whatever its value
  // and may even be repeated, while a repeated known key makes the file unreadable, as
  // UnreadableFiles shows.
  for (std::string_view extra : {"", R"("auto":null,"network":null,"url":null,)",
                                 R"("unknown":{"a":1,"a":2},"unknown":3,)"}) {
    auto item = parse_item(item_text(extra));
    ASSERT_TRUE(item.ok()) << extra << ": " << item.error();
    EXPECT_FALSE(item->manual);
    EXPECT_FALSE(item->auto_status);
    EXPECT_FALSE(item->network);
    EXPECT_FALSE(item->url);
    EXPECT_TRUE(item->files.empty() && item->tags.empty() && item->links.empty());
    EXPECT_TRUE(item->open.empty() && item->notes.empty());
    EXPECT_EQ(item->updated, 0u);
    // An unknown key is gone after the next write.
    EXPECT_EQ(item_file_text(*item).find("unknown"), std::string::npos);
  }
}

TEST(LibraryItem, UnreadableFiles) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  // The rows built with item_text are readable but for the one member they add. "title" counts as
  // repeated because item_text already holds one. Null is allowed for `auto`, `network` and `url`,
  // but not for `files`.
  const Case cases[] = {
      {"no date", R"({"id":"x","app":"a","kind":"video","title":"T","status":"ready"})"},
      {"no id", R"({"app":"a","kind":"video","title":"T","status":"ready","date":"d"})"},
      {"repeated known key", item_text(R"("title":"again",)")},
      {"status with a capital", R"({"id":"x","app":"a","kind":"video","title":"T",)"
                                R"("status":"Ready","date":"d"})"},
      {"auto unknown", item_text(R"("auto":"done",)")},
      {"kind label", R"({"id":"x","app":"a","kind":"Blog post","title":"T",)"
                     R"("status":"ready","date":"d"})"},
      {"manual as text", item_text(R"("manual":"true",)")},
      {"tags not a list", item_text(R"("tags":"a",)")},
      {"tags with a number", item_text(R"("tags":["a",1],)")},
      {"updated negative", item_text(R"("updated":-1,)")},
      {"updated fractional", item_text(R"("updated":1.5,)")},
      {"files null", item_text(R"("files":null,)")},
      {"unknown role", item_text(R"("files":[{"path":"/a","role":"poster"}],)")},
      {"file without role", item_text(R"("files":[{"path":"/a"}],)")},
      {"repeated key in a file",
       item_text(R"("files":[{"path":"/a","path":"/b","role":"clip"}],)")},
      {"link without target", item_text(R"("links":[{"app":"a","label":"l"}],)")},
      {"not an object", R"(["x"])"},
      {"not JSON", "{"},
  };
  for (const Case& c : cases) {
    auto item = parse_item(c.text);
    EXPECT_FALSE(item.ok()) << c.name;
    // A refusal must carry a message. The left side comes first so that error() is not asked of an
    // item that did parse.
    EXPECT_TRUE(item.ok() || !item.error().empty()) << c.name;
  }
}

TEST(LibraryItem, StatusNamesAreExact) {
  EXPECT_EQ(parse_item_status("ready"), ItemStatus::Ready);
  EXPECT_EQ(parse_item_status("Ready"), std::nullopt);
  EXPECT_EQ(parse_item_status(" ready"), std::nullopt);
  // Statuses compare by their order in the enum, so the order of its members carries meaning.
  EXPECT_LT(ItemStatus::Planned, ItemStatus::Published);
  // Labels are for display and differ from the names in the file: "Blog post" as a `kind` is
  // refused by parse_item, which wants "blog".
  EXPECT_EQ(kind_label(ItemKind::Blog), "Blog post");
  EXPECT_EQ(kind_label(ItemKind::Social), "Social post");
  EXPECT_EQ(status_label(ItemStatus::Queued), "Queued");
}

TEST(LibraryItem, KindFromExtension) {
  struct Case {
    std::string path;
    std::optional<ItemKind> kind;
  };
  // Only the part after the last dot counts, in any letter case, so `clip.take.webm` is a video
  // and `a.tar.gz` is nothing. A name that merely starts with a dot has no extension, and a slash
  // after the name is ignored. Bytes that are not UTF-8 do no harm in the name but match nothing
  // in the extension.
  const Case cases[] = {
      {"/v/a.MP4", ItemKind::Video},   {"/v/a.Mov", ItemKind::Video},
      {"/v/a.gif", ItemKind::Video},   {"/v/a.OPUS", ItemKind::Audio},
      {"/v/a.HEIC", ItemKind::Image},  {"clip.take.webm", ItemKind::Video},
      {"/v/a.txt", std::nullopt},      {"/v/a.tar.gz", std::nullopt},
      {"/v/.mp4", std::nullopt},       {"/v/mp4", std::nullopt},
      {"/v/a.", std::nullopt},         {"/v/", std::nullopt},
      {"/v/a.webp/", ItemKind::Image}, {"\xff.mp3", ItemKind::Audio},
      {"/v/a.mp\xff", std::nullopt},   {"/v/a.\xc3\x28", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_from_extension(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace kit
