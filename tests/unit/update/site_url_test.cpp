#include "foundation/program_info.h"
#include "update/site_url.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/app_state.h"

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
  EXPECT_TRUE(is_site_base_url(site_base_url)) << site_base_url;
}

// A base URL is an origin followed by "/" and nothing else, written as a web view writes a
// page's address (lower case, no default port), since the pages' origin is compared with it.
TEST(SiteBaseUrl, IsAnOriginFollowedBySlash) {
  const struct {
    const char* url;
    bool good;
  } cases[] = {
      {"https://fernwalk.example/", true},
      {"https://fernwalk.example:8443/", true},
      {"https://[2001:db8::1]/", true},
      {"http://127.0.0.1:47800/", true},
      {"http://localhost:47800/", true},
      {"http://[::1]:9000/", true},
      {"https://fernwalk.example", false},  // "https://fernwalk.example.evil/" would pass
      {"https://fernwalk.example/app/", false},
      {"https://fernwalk.example//", false},
      {"https://fernwalk.example/?x=1", false},
      {"https://fernwalk.example?x=/", false},
      {"https://fernwalk.example#/", false},
      {"https://fernwalk.example:443/", false},  // a web view drops the default port
      {"http://127.0.0.1:80/", false},
      {"HTTPS://fernwalk.example/", false},
      {"https://Fernwalk.example/", false},
      {"https://[2001:DB8::1]/", false},
      {"https://fernwalk.example@evil.example/", false},
      {"https://user:pw@fernwalk.example/", false},
      {"http://fernwalk.example/", false},  // plain http off this machine
      {"ftp://fernwalk.example/", false},
      {"https:///", false},
      {"fernwalk.example/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_site_base_url(c.url), c.good) << c.url;
}

}  // namespace
}  // namespace fernwalk
