#pragma once

#include <string>
#include <string_view>

// Which bytes besides ASCII letters and digits stay as they are.
enum class PercentPlain {
    // "-._~": a query or form value can never end its field or add one
    // ("&", "=", "#", "+").
    Unreserved,
    // Also "/" and "!$&'()*+,;=:@", which a URL path keeps as they are.
    UrlPath,
};

// Every other byte as "%XX" with upper-case hex.
std::string percentEncode(std::string_view text, PercentPlain plain);
