#include "update/local_lists.h"

std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            break;
        }
        fields.emplace_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}
