/*
 * Reads an address one number at a time, cutting each off the front of the text, and gives up at
 * the first that breaks the form.
 */
#include "core/ipv4_address.h"

#include <charconv>

std::optional<Ipv4Octets> parseIpv4(std::string_view text) {
    Ipv4Octets octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        auto dot = text.find('.');
        // The first three numbers need a dot after them and the fourth must have none, which
        // refuses both "1.2.3" and "1.2.3.4.5".
        if ((dot == std::string_view::npos) != (i == octets.size() - 1)) return std::nullopt;
        std::string_view number = text.substr(0, dot);
        unsigned value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (number.empty() || number.size() > 3 || error != std::errc() || end != number.data() + number.size() ||
            value > 255)
            return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(value);
        text.remove_prefix(dot == std::string_view::npos ? text.size() : dot + 1);
    }
    return octets;
}
