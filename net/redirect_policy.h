#pragma once

#include <string>

// Whether a transfer at `from` may go on to the redirect target `to` that
// the server answered with `status`. Only http and https are ever followed,
// and never from https down to http. A request that carries a secret (a
// password in its body) stays on its host, and is not followed after 307 or
// 308, which would send its body again. A URL without a scheme counts as
// https, since that is how such a request is sent.
bool redirectAllowed(const std::string& from, const std::string& to, long status, bool carriesSecret);

// The schemes libcurl may be redirected to from url: http and https from an
// http start, https only otherwise.
const char* redirectProtocols(const std::string& url);
