#pragma once

#include <string>

// Opens a web page in the player's browser (xdg-open, as its own argument,
// never through a shell). Only http and https addresses are opened.
bool openInBrowser(const std::string& url);
