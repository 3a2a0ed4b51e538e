#pragma once

#include <optional>
#include <string_view>

// Orders versions such as "1.4.7" and "1.10": numbers compared one by one, a
// missing number counting as 0 ("1.4" == "1.4.0"). Nothing when either is not
// numbers separated by dots.
std::optional<int> compareDottedVersions(std::string_view a, std::string_view b);
