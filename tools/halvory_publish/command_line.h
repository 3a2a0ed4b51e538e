#pragma once

#include "tools/publisher/tree_publisher.h"

#include <string>
#include <variant>

// What the command line asks for.
struct PublishCommand {
    publisher::TreeOptions options;
    bool quiet = false;
};
struct MakeKeyCommand {
    std::string file;
};
struct HelpCommand {};
// A command line that cannot be followed, and why.
struct UsageError {
    std::string message;
};

using Command = std::variant<PublishCommand, MakeKeyCommand, HelpCommand, UsageError>;

Command parseCommandLine(int argc, char** argv);
const char* usageText();
