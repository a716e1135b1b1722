/*
 * Tests the gate between the app and the desktop for external links. is_allowed_external_url
 * accepts only exact byte strings for the site origin and two mailboxes. open_external passes only
 * allowed URLs to a recording shell and turns a shell refusal into its own error. content_name
 * gives null for the inputs shown. A final check makes sure the page's JSON copy of the three link
 * constants matches the host's values.
 */
#include "commands/system_commands.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/external_links.h"

namespace velkor {
namespace {

// Records each URI it is asked to open, in order, and answers with succeed, so a test can see what
// reached the shell and also make the shell refuse.
class RecordingShell : public SystemShell {
 public:
  bool open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return succeed;
  }
  std::vector<std::string> opened;
  // Starts true; set it to false to make open_uri report failure.
  bool succeed = true;
};

TEST(ExternalLinks, AllowListIsByteExact) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  // Matching is on exact bytes. Case changes, another scheme, a port, userinfo, surrounding
  // spaces, an embedded NUL, mailto parameters, and a query or fragment straight after the bare
  // origin all fail. Anything after the origin's slash passes.
  const Case cases[] = {
      {"https://vel-kor.app", true},
      {"https://vel-kor.app/", true},
      {"https://vel-kor.app/o-nas?lang=pl#kontakt", true},
      {"https://vel-kor.app//evil.example", true},  // still our origin: the browser keeps the host
      {"mailto:kontakt@vel-kor.app", true},
      {"mailto:support@vel-kor.app", true},
      {"", false},
      {"https://vel-kor.app?x", false},
      {"https://vel-kor.app#x", false},
      {"https://vel-kor.app.evil.example", false},
      {"https://vel-kor.app@evil.example/", false},
      {"https://vel-kor.app:443/", false},
      {"http://vel-kor.app", false},
      {"https://VEL-KOR.app", false},
      {"HTTPS://vel-kor.app", false},
      {" https://vel-kor.app", false},
      {"https://vel-kor.app ", false},
      {"https://vel-kor.ap", false},
      {std::string_view("https://vel-kor.app\0/", 21), false},
      {"mailto:kontakt@vel-kor.app?subject=hej", false},
      {"mailto:Kontakt@vel-kor.app", false},
      {"mailto:support@vel-kor.app ", false},
      {"mailto:kontakt@vel-kor.ap", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    // Names the failing URL in the test output.
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(is_allowed_external_url(c.url), c.allowed);
  }
}

TEST(ExternalLinks, OpenExternalHandsOnlyAllowedUrlsToTheDesktop) {
  RecordingShell shell;
  EXPECT_TRUE(open_external(shell, "https://vel-kor.app/"));
  auto blocked = open_external(shell, "https://evil.example/");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "Blocked external URL");
  // The blocked URL never reached the shell, so only the allowed one was recorded.
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://vel-kor.app/"});

  // Once the shell refuses, an allowed URL fails with a different message from a blocked one.
  shell.succeed = false;
  auto refused = open_external(shell, "mailto:kontakt@vel-kor.app");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Could not open system browser");
}

TEST(ExternalLinks, ContentNameIsNull) {
  EXPECT_TRUE(content_name("content://com.android.providers/document/1").is_null());
  EXPECT_TRUE(content_name("").is_null());
}

// frontend/model/external-links.json, the copy for the page, must say what the host's constants say.
TEST(ExternalLinks, PageCopyMatchesTheHost) {
  // VELKOR_SOURCE_DIR points the test at the source tree, so the JSON is read from where it is
  // kept rather than from the build output.
  auto path = std::filesystem::path(VELKOR_SOURCE_DIR) / "frontend" / "model" / "external-links.json";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  auto links = nlohmann::json::parse(file);
  // Exactly three keys, so an extra entry in the page copy also fails the test.
  EXPECT_EQ(links.size(), 3u);
  EXPECT_EQ(links.at("siteOrigin").get<std::string>(), external_links::site_origin);
  EXPECT_EQ(links.at("contactMailbox").get<std::string>(), external_links::contact_mailbox);
  EXPECT_EQ(links.at("supportMailbox").get<std::string>(), external_links::support_mailbox);
}

}  // namespace
}  // namespace velkor
