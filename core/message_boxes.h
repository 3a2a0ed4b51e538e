#pragma once

#include "core/launcher_state.h"
#include "core/message_texts.h"
#include "platform/dialog.h"

#include <atomic>

// The eight boxes, each in the language chosen at the moment it is shown.
// Outside the seven languages a notice shows nothing and a question counts
// as OK without being shown.
class MessageBoxes {
public:
    MessageBoxes(Dialog& dialog, const std::atomic<Language>& language) : dialog_(dialog), language_(language) {}

    void showAccountLimitMessage() { notice(MessageBoxId::AccountLimit); }
    void showAccountExistsMessage() { notice(MessageBoxId::AccountExists); }
    void showMaintenanceMessage() { notice(MessageBoxId::Maintenance); }
    void showLoginBlockedMessage() { notice(MessageBoxId::LoginBlocked); }
    void showClientLimitMessage() { notice(MessageBoxId::ClientLimit); }
    bool confirmRestartCheck() { return question(MessageBoxId::RestartCheck); }
    bool confirmCloseGame() { return question(MessageBoxId::CloseGame); }
    bool confirmDiskSpace() { return question(MessageBoxId::DiskSpace); }

private:
    void notice(MessageBoxId box);
    bool question(MessageBoxId box);

    Dialog& dialog_;
    const std::atomic<Language>& language_;
};
