#pragma once

#include "core/launcher_state.h"
#include "core/message_texts.h"
#include "platform/dialog.h"

#include <atomic>

// The boxes, each in the language chosen at the moment it is shown.
// Outside the seven languages a notice shows nothing and a question counts
// as OK without being shown. Each call blocks the calling thread until the
// player closes the box.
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
    // PLAY could not start the game's starter.
    void showGameStartFailedMessage() { notice(MessageBoxId::GameStartFailed); }

    // Any box by its id: a question's answer, true after a notice.
    bool show(MessageBoxId box);
    // Whether the box would be shown now (the language is one of the seven);
    // when not, showing it returns at once.
    bool appears(MessageBoxId box) const;

private:
    void notice(MessageBoxId box);
    bool question(MessageBoxId box);

    Dialog& dialog_;
    const std::atomic<Language>& language_;
};
