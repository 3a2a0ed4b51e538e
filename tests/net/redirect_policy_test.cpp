/*
 * Checks the rules for following redirects as plain functions on URL strings, without a network.
 * One function judges a single hop from its two URLs, its status and whether the request carries a
 * secret. The other names the protocols libcurl may follow from a given start URL. Both treat a
 * URL without a scheme as https.
 */
#include "net/redirect_policy.h"

#include <gtest/gtest.h>

TEST(RedirectPolicy, NeverDownToHttpAndASecretStaysOnItsHostWithoutRepeatingItsBody) {
    struct Case {
        const char* from;
        const char* to;
        long status;
        bool secret;
        bool allowed;
    } cases[] = {
        // Anything: http and https only, and never down from https.
        {"https://site.example/api", "http://site.example/api", 302, false, false},
        {"HTTPS://site.example/api", "http://site.example/api", 301, false, false},
        {"site.example/api", "http://site.example/api", 302, false, false},  // sent as https
        {"https://site.example/api", "https://cdn.example/api", 302, false, true},
        {"https://site.example/api", "https://cdn.example/api", 307, false, true},
        {"http://site.example/api", "https://cdn.example/api", 308, false, true},
        {"http://site.example/api", "http://cdn.example/api", 307, false, true},
        {"http://site.example/api", "file:///etc/passwd", 302, false, false},
        {"http://site.example/api", "ftp://site.example/api", 302, false, false},
        {"http://site.example/api", "not a url", 302, false, false},
        // A password: its own host only, and no 307 or 308.
        {"https://site.example/api", "https://site.example/v2/api", 302, true, true},
        {"https://site.example/api", "https://SITE.example/v2/api", 303, true, true},
        {"https://site.example/api", "https://site.example/v2/api", 307, true, false},
        {"https://site.example/api", "https://site.example/v2/api", 308, true, false},
        {"https://site.example/api", "https://other.example/api", 302, true, false},
        {"https://site.example/api", "https://site.example@other.example/api", 302, true, false},
        {"https://site.example/api", "http://site.example/api", 302, true, false},
        {"http://127.0.0.1:8470/api", "http://localhost:8470/api", 302, true, false},
        {"http://127.0.0.1:8470/api", "http://127.0.0.1:8471/api", 302, true, false},
        {"http://site.example:80/api", "http://site.example/api", 302, true, true},
        {"http://site.example/api", "https://site.example/api", 301, true, true},
        {"http://site.example/api", "https://site.example/api", 308, true, false},
        {"site.example/api", "https://site.example:443/v2", 302, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redirectAllowed(c.from, c.to, c.status, c.secret), c.allowed)
            << c.from << " -> " << c.to << " " << c.status << (c.secret ? " with a password" : "");
}

TEST(RedirectPolicy, LibcurlMayFollowHttpOnlyFromAnHttpStart) {
    EXPECT_STREQ(redirectProtocols("http://127.0.0.1:8470/update/is_update.dat"), "http,https");
    EXPECT_STREQ(redirectProtocols("HTTP://example.org/"), "http,https");
    EXPECT_STREQ(redirectProtocols("https://example.org/"), "https");
    EXPECT_STREQ(redirectProtocols("example.org/api"), "https");
    EXPECT_STREQ(redirectProtocols("http:/"), "https");
}
