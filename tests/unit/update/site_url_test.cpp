#include "update/site_url.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/app_state.h"

namespace fernwalk {
namespace {

TEST(ParseSiteUrl, TakesSchemeHostAndPortWithDefaults) {
  const struct {
    std::string url, scheme, host;
    int port;
    std::string request;  // site_request_url(site, "/download/version.json")
  } cases[] = {
      {"https://fernwalk.example/", "https", "fernwalk.example", 443,
       "https://fernwalk.example:443/download/version.json"},
      {"HTTPS://Fernwalk.Example:8443/app/", "https", "Fernwalk.Example", 8443,
       "https://Fernwalk.Example:8443/download/version.json"},
      {"http://127.0.0.1:47800/", "http", "127.0.0.1", 47800,
       "http://127.0.0.1:47800/download/version.json"},
      {"http://localhost/", "http", "localhost", 80, "http://localhost:80/download/version.json"},
      {"http://[::1]:9000/", "http", "::1", 9000, "http://[::1]:9000/download/version.json"},
      {"https://site.example?x=1", "https", "site.example", 443,
       "https://site.example:443/download/version.json"},
  };
  for (const auto& c : cases) {
    const auto site = parse_site_url(c.url);
    ASSERT_TRUE(site.has_value()) << c.url;
    EXPECT_EQ(site->scheme, c.scheme) << c.url;
    EXPECT_EQ(site->host, c.host) << c.url;
    EXPECT_EQ(site->port, c.port) << c.url;
    EXPECT_EQ(site_request_url(*site, "/download/version.json"), c.request) << c.url;
  }
}

TEST(ParseSiteUrl, RefusesWhatItWillNotFetchFrom) {
  const char* refused[] = {
      "fernwalk.example/",              // no scheme
      "ftp://fernwalk.example/",        // another scheme
      "file:///etc/passwd",             // no host
      "https://:443/",                  // empty host
      "https://user:pw@site.example/",  // credentials in the address
      "https://site.example:0/",        // port out of range
      "https://site.example:65536/",
      "https://site.example:12a/",
      "https://site example/",
      "https://[::1/",
      "http://fernwalk.example/",  // plain http off this machine
      "http://10.0.0.5:47800/",
      "http://128.0.0.1/",
      "http://127.0.0.1.evil.example/",
  };
  for (const char* url : refused) EXPECT_FALSE(parse_site_url(url).has_value()) << url;
}

TEST(ParseSiteUrl, AcceptsTheConfiguredSite) {
  EXPECT_TRUE(parse_site_url(site_base_url).has_value()) << site_base_url;
}

}  // namespace
}  // namespace fernwalk
