// The trust store: what it reads when it is built.
#include "net/trust_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <filesystem>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::test_ca;

// The common names of the certificates in the store, sorted.
std::vector<std::string> names_in(X509_STORE* store) {
  std::vector<std::string> names;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (certificate == nullptr) continue;
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                              sizeof name);
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

enum class Content { test_ca, server_certificate, no_certificate };

fs::path file_of(Content content) {
  return content == Content::test_ca ? test_ca().ca_file : test_ca().cert_file;
}

struct LoadCase {
  const char* what;
  bool bundle_is_ca;  // else a bundle path where no file is
  std::vector<std::pair<std::string, Content>> folder;
  bool extra_is_ca;
  std::vector<std::string> names;  // expected in the store; empty: no store of our own
};

void PrintTo(const LoadCase& c, std::ostream* out) {
  *out << c.what;
}

class TrustStoreLoadTest : public ::testing::TestWithParam<LoadCase> {};

// The test CA is "Corvane Test CA"; the server certificate it signed is "127.0.0.1". Every
// certificate the store will use is in it right after the build: a lookup on demand would leave
// the folder's certificates out here.
INSTANTIATE_TEST_SUITE_P(
    Sources, TrustStoreLoadTest,
    ::testing::Values(
        LoadCase{"the bundle alone where it can be read",
                 true,
                 {{"1a2b3c4d.0", Content::server_certificate}},
                 false,
                 {"Corvane Test CA"}},
        LoadCase{"the folder's hash names, read whole, without a bundle",
                 false,
                 {{"1a2b3c4d.0", Content::test_ca},
                  {"0f0f0f0f.12", Content::server_certificate},
                  {"server.pem", Content::server_certificate},
                  {"1a2b3c4d.r0", Content::server_certificate},
                  {"README", Content::no_certificate}},
                 false,
                 {"127.0.0.1", "Corvane Test CA"}},
        LoadCase{"the extra CA besides the folder",
                 false,
                 {{"1a2b3c4d.0", Content::server_certificate}},
                 true,
                 {"127.0.0.1", "Corvane Test CA"}},
        LoadCase{"nothing readable and no extra CA: curl's defaults", false, {}, false, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_P(TrustStoreLoadTest, HoldsEveryCertificateOnceBuilt) {
  const LoadCase& c = GetParam();
  testing::TempDir dir;
  fs::create_directories(dir / "certs");
  for (const auto& [name, content] : c.folder) {
    if (content == Content::no_certificate)
      testing::write_text(dir / "certs" / name, "not a certificate\n");
    else
      fs::copy_file(file_of(content), dir / "certs" / name);
  }
  const http::TrustSources sources{
      .bundle = c.bundle_is_ca ? test_ca().ca_file.string() : (dir / "missing.pem").string(),
      .folder = (dir / "certs").string(),
      .extra_ca_file = c.extra_is_ca ? test_ca().ca_file.string() : ""};

  auto store = http::load_trust_store(sources);
  ASSERT_TRUE(store) << c.what;
  if (c.names.empty()) {
    EXPECT_EQ(*store, nullptr) << c.what;
  } else {
    ASSERT_NE(*store, nullptr) << c.what;
    EXPECT_THAT(names_in(store->get()), ElementsAreArray(c.names)) << c.what;
  }
}

TEST(TrustStoreLoad, AnExtraCaThatCannotBeReadGivesNoStore) {
  testing::TempDir dir;
  testing::write_text(dir / "broken.pem", "not a certificate\n");
  for (const fs::path& extra : {dir / "missing.pem", dir / "broken.pem"}) {
    EXPECT_FALSE(http::load_trust_store(
        {.bundle = test_ca().ca_file.string(), .folder = "", .extra_ca_file = extra.string()}))
        << extra;
  }
}

}  // namespace
}  // namespace corvane
