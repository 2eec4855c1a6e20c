/*
 * Tests fetch_catalogue against a fake HTTPS service that serves a chosen document at a chosen
 * status. The accepted cases compare the parsed entries, in order, with entries built by entry();
 * the rejected cases all expect one fixed message that hides the parser's own diagnosis. Both case
 * lists are built from object(), which adds the shared required fields, so each case shows only
 * what it is about. Further tests cover the nesting limit, the ignored status, the request's
 * headers and the message for each failing step.
 */
#include "engine/addon_catalogue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/fake_services.hpp"
#include "support/local_ports.hpp"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Expected entry with the same required fields as `base`; optional fields keep their defaults.
AddonManifestEntry entry(std::string id) {
  AddonManifestEntry e;
  e.id = std::move(id);
  e.name = "Name";
  e.author = "Author";
  e.source = "github";
  e.toc_folder = "Folder";
  return e;
}

// The fields every entry below shares, so each case shows only what it is about.
constexpr const char* base =
    R"("name":"Name","author":"Author","source":"github","toc_folder":"Folder")";

std::string object(std::string_view extra) {
  // "{{" and "}}" are fmt's escaped braces, so extra "\"id\":\"a\"" gives
  // {"name":...,"toc_folder":"Folder","id":"a"}, with the extra keys after the shared ones.
  return fmt::format("{{{},{}}}", base, extra);
}

struct Accepted {
  const char* name;
  std::string document;
  std::vector<AddonManifestEntry> expected;
};

std::vector<Accepted> accepted_documents() {
  // `full` sets every optional field and is the expected result of both the object form and the
  // eleven-element array form.
  AddonManifestEntry full = entry("a");
  full.source = "netlify";
  full.version_url = "https://example.org/v.json";
  full.github_repo = "owner/repo";
  full.zip_name = "A.zip";
  full.sub_folders = {"A_Sub"};
  full.standalone = true;
  full.forever = {"A_Forever", "A_Extra"};
  AddonManifestEntry upper_source = entry("g");
  upper_source.source = "GitHub";
  AddonManifestEntry untrimmed = entry(" spaced ");
  untrimmed.name = " Name ";

  // The array form is positional: id, name, author, source, version_url, github_repo, zip_name,
  // toc_folder, then optionally sub_folders, standalone, forever. Unknown keys, including "Id" in
  // a different case, are skipped; null optional texts count as missing; repeats, source spelling
  // and surrounding spaces are kept as given.
  return {
      {"empty_array", " [ ] ", {}},
      {"every_field",
       R"([{"id":"a","name":"Name","author":"Author","source":"netlify","version_url":"https://example.org/v.json",)"
       R"("github_repo":"owner/repo","zip_name":"A.zip","toc_folder":"Folder","sub_folders":["A_Sub"],)"
       R"("standalone":true,"forever":["A_Forever","A_Extra"]}])",
       {full}},
      {"unknown_keys_with_nested_values_skipped",
       "[" + object(R"("id":"a","extra":{"deep":[1,{"x":null}]},"Id":"ignored")") + "]",
       {entry("a")}},
      {"optional_texts_null_or_missing",
       "[" + object(R"("id":"a","version_url":null,"github_repo":null)") + "]",
       {entry("a")}},
      {"eight_element_array",
       R"([["a","Name","Author","github",null,null,null,"Folder"]])",
       {entry("a")}},
      {"eleven_element_array",
       R"([["a","Name","Author","netlify","https://example.org/v.json","owner/repo","A.zip","Folder",["A_Sub"],true,["A_Forever","A_Extra"]]])",
       {full}},
      {"repeated_ids_kept_in_order",
       "[" + object(R"("id":"b")") + "," + object(R"("id":"a")") + "," + object(R"("id":"b")") +
           "]",
       {entry("b"), entry("a"), entry("b")}},
      {"source_not_checked_here",
       R"([{"id":"g","name":"Name","author":"Author","source":"GitHub","toc_folder":"Folder"}])",
       {upper_source}},
      {"texts_kept_exactly",
       R"([{"id":" spaced ","name":" Name ","author":"Author","source":"github","toc_folder":"Folder"}])",
       {untrimmed}},
  };
}

class CatalogueAcceptedTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(CatalogueAcceptedTest, ReturnsEveryEntryInDocumentOrder) {
  testing::FakeServices services;
  services.catalogue(GetParam().document);
  auto catalogue = fetch_catalogue(services.endpoints());
  ASSERT_TRUE(catalogue) << catalogue.error();
  EXPECT_EQ(*catalogue, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Documents, CatalogueAcceptedTest,
                         ::testing::ValuesIn(accepted_documents()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Rejected {
  const char* name;
  std::string document;
  // Most rejections come with a 200 status, so the body alone must cause them.
  int status = 200;
};

std::vector<Rejected> rejected_documents() {
  const std::string good = "[" + object(R"("id":"a")") + "]";
  // The cases reject any deviation from strict JSON (a byte order mark, trailing text, comments,
  // trailing commas, form feed), any top level that is not one array, a missing or differently
  // cased required key, a key given twice, null where a boolean or list is wanted, wrong types,
  // arrays of seven or twelve elements, non-object elements, nesting past 128 and an HTML page.
  return {
      {"byte_order_mark", "\xEF\xBB\xBF" + good},
      {"trailing_text", good + " x"},
      {"second_value", good + " []"},
      {"empty_body", ""},
      {"top_level_null", "null"},
      {"top_level_object", object(R"("id":"a")")},
      {"comment", "[] // none"},
      {"trailing_comma", "[" + object(R"("id":"a")") + ",]"},
      {"form_feed_as_whitespace", "[\f]"},
      {"missing_id", "[" + std::string("{") + base + "}]"},
      {"missing_author", R"([{"id":"a","name":"Name","source":"github","toc_folder":"Folder"}])"},
      {"missing_name", R"([{"id":"a","author":"Author","source":"github","toc_folder":"Folder"}])"},
      {"missing_source", R"([{"id":"a","name":"Name","author":"Author","toc_folder":"Folder"}])"},
      {"missing_toc_folder", R"([{"id":"a","name":"Name","author":"Author","source":"github"}])"},
      {"key_in_other_case_fills_nothing", "[" + object(R"("ID":"a")") + "]"},
      {"id_twice", "[" + object(R"("id":"a","id":"b")") + "]"},
      {"standalone_null", "[" + object(R"("id":"a","standalone":null)") + "]"},
      {"forever_null", "[" + object(R"("id":"a","forever":null)") + "]"},
      {"sub_folders_null", "[" + object(R"("id":"a","sub_folders":null)") + "]"},
      {"number_for_text", "[" + object(R"("id":7)") + "]"},
      {"number_in_list", "[" + object(R"("id":"a","forever":["A",1])") + "]"},
      {"string_for_boolean", "[" + object(R"("id":"a","standalone":"true")") + "]"},
      {"seven_element_array", R"([["a","Name","Author","github",null,null,null]])"},
      {"twelve_element_array",
       R"([["a","Name","Author","github",null,null,null,"Folder",[],false,[],"x"]])"},
      {"null_element", "[" + object(R"("id":"a")") + ",null]"},
      {"string_element", R"(["a"])"},
      {"nesting_deeper_than_128", std::string(129, '[') + std::string(129, ']')},
      {"one_bad_entry_among_good", good.substr(0, good.size() - 1) + R"(,{"id":"b"}])"},
      {"html_with_404", "<html>not found</html>", 404},
  };
}

class CatalogueRejectedTest : public ::testing::TestWithParam<Rejected> {};

TEST_P(CatalogueRejectedTest, RejectsTheWholeDocumentWithoutTheReadersDiagnosis) {
  testing::FakeServices services;
  services.catalogue(GetParam().document, GetParam().status);
  auto catalogue = fetch_catalogue(services.endpoints());
  ASSERT_FALSE(catalogue);
  EXPECT_EQ(catalogue.error(), "Invalid addon list: error decoding response body");
}

INSTANTIATE_TEST_SUITE_P(Documents, CatalogueRejectedTest,
                         ::testing::ValuesIn(rejected_documents()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Catalogue, NestingOf128LevelsIsStillRead) {
  testing::FakeServices services;
  // The catalogue's array and the entry's object make two of the 128 levels.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  services.catalogue("[" + object(R"("id":"a","extra":)" + deep) + "]");
  EXPECT_TRUE(fetch_catalogue(services.endpoints()));
}

TEST(Catalogue, StatusIsNotLookedAt) {
  testing::FakeServices services;
  // A valid body served with status 500 is still accepted.
  services.catalogue("[" + object(R"("id":"a")") + "]", 500);
  auto catalogue = fetch_catalogue(services.endpoints());
  ASSERT_TRUE(catalogue) << catalogue.error();
  EXPECT_EQ(*catalogue, std::vector{entry("a")});
}

TEST(Catalogue, RequestCarriesNoHeadersOfTheProgramsOwn) {
  testing::FakeServices services;
  services.catalogue("[]");
  ASSERT_TRUE(fetch_catalogue(services.endpoints()));
  auto seen = services.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/addons.json");
  // Sorted so the check does not depend on the order the client sends headers in; only Accept and
  // Host may appear.
  std::sort(seen[0].headers.begin(), seen[0].headers.end());
  EXPECT_THAT(seen[0].headers,
              ElementsAre(Pair("Accept", "*/*"),
                          Pair("Host", fmt::format("127.0.0.1:{}", services.server().port()))));
}

TEST(Catalogue, FailuresNameTheStepThatFailed) {
  testing::FakeServices services;
  services.answer("/cut.json", {.body = "[", .cut_short = true});
  // unused_port gives a port nobody listens on, so sending fails and the message quotes the URL.
  const std::string dead = fmt::format("https://127.0.0.1:{}/addons.json", testing::unused_port());
  const std::pair<std::string, std::string> cases[] = {
      {dead, fmt::format("Failed to fetch addon list: error sending request for url ({})", dead)},
      {"", "Failed to fetch addon list: builder error"},
      {services.url("/cut.json"), "Invalid addon list: request or response body error"},
  };
  for (const auto& [url, message] : cases) {
    // A copy of the fake's endpoints with only the catalogue URL replaced.
    Endpoints endpoints = services.endpoints();
    endpoints.catalogue_url = url;
    auto catalogue = fetch_catalogue(endpoints);
    ASSERT_FALSE(catalogue) << url;
    EXPECT_EQ(catalogue.error(), message);
  }
}

}  // namespace
}  // namespace corvane
