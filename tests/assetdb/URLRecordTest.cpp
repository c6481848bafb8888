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
  UrlRecord url;
  ParseUrl("host.test/path/x", url);
  EXPECT_STREQ(url.scheme, "");
  EXPECT_STREQ(url.user, "");
  EXPECT_STREQ(url.host, "host.test");
  EXPECT_STREQ(url.path, "/path/x");
  EXPECT_FALSE(IsUrlValid(url));
  EXPECT_EQ(BuildUrl(url).Str(), "http://host.test/path/x");

  ParseUrl("http://host.test/a@b", url);
  EXPECT_STREQ(url.user, "");
  EXPECT_STREQ(url.host, "host.test");
  EXPECT_STREQ(url.path, "/a@b");

  ParseUrl("http://bob@host.test", url);
  EXPECT_STREQ(url.user, "bob");
  EXPECT_STREQ(url.password, "");
  EXPECT_STREQ(url.host, "host.test");
  EXPECT_EQ(BuildUrl(url).Str(), "http://bob@host.test");

  ParseUrl("http://host.test:0/x", url);
  EXPECT_EQ(url.port, 0u);
  EXPECT_EQ(BuildUrl(url).Str(), "http://host.test/x");

  ParseUrl("127.0.0.1:5000?q", url);
  EXPECT_STREQ(url.host, "127.0.0.1");
  EXPECT_EQ(url.port, 5000u);
  EXPECT_STREQ(url.path, "");
  EXPECT_STREQ(url.query, "?q");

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
