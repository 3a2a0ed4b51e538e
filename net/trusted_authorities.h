#pragma once

#include <string>

// Certificate authorities for https, beyond the system's: an operator who
// runs their own CA names its PEM bundle in the `ca-file` setting, and every
// transfer then trusts the system store and that bundle together.
// Verification of the peer and its host name stays on either way.

// Reads the bundle; an empty text when it holds no certificate, and why in
// problem. Set once at start, before transfers begin.
bool addTrustedAuthorities(const std::string& pemFile, std::string& problem);

// The system store and the added bundle as one PEM text; empty when nothing
// was added (libcurl's own store is used then).
const std::string& trustedAuthoritiesPem();
