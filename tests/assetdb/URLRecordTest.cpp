#include "assetdb/protocol/URLRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(UrlRecord, AllSevenPartsAndBack) {
  const char* text = "https://anna:secret@files.example.test:8080/dir/file.cdp?a=1&b=2";
  UrlRecord url;
  EXPECT_TRUE(ParseUrl(text, url));
  EXPECT_STREQ(url.scheme, "https");
  EXPECT_STREQ(url.user, "anna");
  EXPECT_STREQ(url.password, "secret");
  EXPECT_STREQ(url.host, "files.example.test");
  EXPECT_EQ(url.port, 8080u);
  EXPECT_STREQ(url.path, "/dir/file.cdp");
  EXPECT_STREQ(url.query, "?a=1&b=2");
  EXPECT_TRUE(IsUrlValid(url));
  EXPECT_EQ(BuildUrl(url).Str(), text);
}

TEST(UrlRecord, PartialForms) {
  struct Case {
    const char* text;
    const char *user, *password, *host;
    uint32_t port;
    const char *path, *query, *built;
  };
  const Case cases[] = {
      {"host.test/path/x", "", "", "host.test", 0, "/path/x", "", "http://host.test/path/x"},
      {"http://host.test/a@b", "", "", "host.test", 0, "/a@b", "", "http://host.test/a@b"},
      {"http://bob@host.test", "bob", "", "host.test", 0, "", "", "http://bob@host.test"},
      {"http://host.test:0/x", "", "", "host.test", 0, "/x", "", "http://host.test/x"},
      {"127.0.0.1:5000?q", "", "", "127.0.0.1", 5000, "", "?q", "http://127.0.0.1:5000?q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UrlRecord url;
    ParseUrl(c.text, url);
    EXPECT_STREQ(url.user, c.user);
    EXPECT_STREQ(url.password, c.password);
    EXPECT_STREQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_STREQ(url.path, c.path);
    EXPECT_STREQ(url.query, c.query);
    EXPECT_EQ(BuildUrl(url).Str(), c.built);
  }
  UrlRecord url;
  ParseUrl("host.test/path/x", url);
  EXPECT_STREQ(url.scheme, "");
  EXPECT_FALSE(IsUrlValid(url));
  EXPECT_TRUE(ParseUrl(nullptr, url));
  EXPECT_STREQ(url.host, "");
}

TEST(UrlRecord, LongPartsAreCutAndReported) {
  const std::string host(200, 'h');
  UrlRecord url;
  EXPECT_FALSE(ParseUrl(("http://" + host + "/p").c_str(), url));
  EXPECT_EQ(std::string(url.host), std::string(127, 'h'));
  EXPECT_STREQ(url.path, "/p");
  const std::string scheme(40, 's');
  EXPECT_FALSE(ParseUrl((scheme + "://h").c_str(), url));
  EXPECT_EQ(std::strlen(url.scheme), 31u);
  const std::string query = "?" + std::string(1000, 'q');
  EXPECT_FALSE(ParseUrl(("h/p" + query).c_str(), url));
  EXPECT_EQ(std::strlen(url.query), 511u);
}

TEST(UrlRecord, PortDigitsNeverOverflow) {
  UrlRecord url;
  EXPECT_FALSE(ParseUrl("http://h:99999999999999999999/x", url));
  EXPECT_EQ(url.port, 0u);
  EXPECT_STREQ(url.path, "/x");
  EXPECT_FALSE(ParseUrl("http://h:65536/", url));
  EXPECT_EQ(url.port, 0u);
  EXPECT_TRUE(ParseUrl("http://h:65535/", url));
  EXPECT_EQ(url.port, 65535u);
}

TEST(UrlRecord, BuildNeverReadsPastAField) {
  UrlRecord url;
  std::memset(url.host, 'h', sizeof(url.host));  // no terminator
  EXPECT_EQ(BuildUrl(url).Str(), "http://" + std::string(UrlRecord::kHostSize, 'h'));
}

}  // namespace
