#pragma once

#include <string>

// What a URL says about the way to its server, read with the transfer's own
// URL parser, so that the check and the transfer see the same host. False
// for anything that does not parse.
bool isHttpsUrl(const std::string& url);

// The host is this computer: "localhost", an IPv4 address in 127.0.0.0/8, or [::1].
bool hasLoopbackHost(const std::string& url);
