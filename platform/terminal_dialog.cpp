/*
 * Prints each box to stderr, then settles questions by fixed answer, terminal check or typed line,
 * in that order.
 */
#include "platform/terminal_dialog.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

bool TerminalDialog::show(const std::string& title, const std::string& text, DialogButtons buttons) {
    // Shared by all instances, so one question is answered before another box is printed.
    static std::mutex terminal;
    std::lock_guard lock(terminal);
    std::fprintf(stderr, "\n%s: %s\n", title.c_str(), text.c_str());
    if (buttons == DialogButtons::Ok) return true;
    if (fixedAnswer_) {
        std::fprintf(stderr, "-> %s\n", *fixedAnswer_ ? "OK" : "Cancel");
        return *fixedAnswer_;
    }
    if (!::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "-> Cancel (no terminal to ask)\n");
        return false;
    }
    std::fprintf(stderr, "OK or Cancel? [o/c] ");
    std::string answer;
    // End of input counts as Cancel.
    if (!std::getline(std::cin, answer)) return false;
    // Only the first character counts: "ok" and "Yes" accept, " o" does not.
    return !answer.empty() && (answer[0] == 'o' || answer[0] == 'O' || answer[0] == 'y' || answer[0] == 'Y');
}
