#pragma once

#include "tools/operator_server/operator_server.h"

#include <string>
#include <vector>

namespace operator_server {

// "KIND[:ARG][,times=N][,after=N][,method=M]", KIND one of stall[:BYTES],
// hang, reset[:BYTES], wrong-length[:DELTA], ignore-ranges, error[:STATUS],
// rate:BYTES_PER_SECOND, endless. Throws std::invalid_argument.
Fault parseFault(const std::string& text);

// The settings the program takes as options (--name VALUE) and, while it
// runs, as lines on its standard input (name VALUE). Keeps what later
// settings build on: the publish options, both server states, the news.
class Commands {
public:
    explicit Commands(OperatorServer& server) : server_(server) {}

    // Throws std::invalid_argument for an unknown name or a bad value.
    void apply(const std::string& name, const std::string& value);

    static bool takesValue(const std::string& name);
    static const char* help();

private:
    OperatorServer& server_;
    PublishOptions publish_;
    GameServerStatus main_;
    GameServerStatus second_;
    std::vector<NewsEntry> news_;
};

}  // namespace operator_server
