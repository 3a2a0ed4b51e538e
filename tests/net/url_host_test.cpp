#include "net/url_host.h"

#include <gtest/gtest.h>

TEST(UrlHost, LoopbackIsThisComputerAsTheTransferWouldReachIt) {
    struct Case {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8470", true},
        {"http://127.0.0.1:8470/", true},
        {"http://127.1.2.3", true},
        {"http://LOCALHOST:8470", true},
        {"http://[::1]:8470", true},
        {"http://user@127.0.0.1/", true},
        {"http://dl.example", false},
        {"http://203.0.113.7:8470", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0.1.dl.example", false},    // a name that starts like the address
        {"http://127.0.0.1@dl.example/", false},   // user information, then the real host
        {"http://dl.example#@127.0.0.1", false},   // the fragment is not the host
        {"http://localhost.dl.example", false},
        {"http://[::2]", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasLoopbackHost(c.url), c.loopback) << c.url;
}

TEST(UrlHost, HttpsIsTheScheme) {
    EXPECT_TRUE(isHttpsUrl("https://dl.example"));
    EXPECT_TRUE(isHttpsUrl("HTTPS://dl.example:8443/base"));
    EXPECT_FALSE(isHttpsUrl("http://dl.example/https://"));
    EXPECT_FALSE(isHttpsUrl("ftp://dl.example"));
    EXPECT_FALSE(isHttpsUrl("dl.example"));  // no scheme: the transfer would not guess https
}
