#include "account/saved_accounts.h"
#include "ui/arabic_text.h"
#include "ui/launcher_assets.h"
#include "ui/screens.h"
#include "ui/screens/login_settings_style.h"
#include "ui/shared_text_buffer.h"
#include "ui/texts/field_placeholders.h"
#include "ui/texts/settings_texts.h"
#include "ui/widgets.h"

#include <cstddef>
#include <optional>
#include <string>

namespace {

// The error's margin after the add title, which follows the title's width;
// indexed by indexOf(Language).
constexpr float kErrorMargins[] = {449, 305, 261, 478, 430, 410, 449};

// nullptr: the widget's own font (Montserrat Medium 18).
struct SettingsFonts {
    ImFont* header;
    ImFont* sideEntries;  // entries 1 to 3
    ImFont* configEntry;
    ImFont* page;  // description and add title
    ImFont* error;
    ImFont* password;
    ImFont* buttons;
};

// nullptr appears just for the side entries, the config entry and the buttons, whose widgets
// replace it with their default font. The other four go straight to ScreenText or ScreenFont, so
// give them a real font when adding a language. In Arabic the page and error fonts go unused, as
// images take the place of those texts.
SettingsFonts settingsFonts(Language language) {
    const LauncherFonts& f = launcherFonts();
    if (language == Language::Chinese)
        return {f.simHei13, f.simHei15, f.simHei15, f.simHei15, f.simHei15, f.simHei15, f.simHei15};
    if (language == Language::Arabic)
        return {f.openSansLight17,   f.lateefSemiBold22,   nullptr,           f.montserratMedium18,
                f.openSansRegular17, f.montserratMedium18, f.lateefSemiBold22};
    return {f.openSansLight17,    nullptr, nullptr, f.montserratMedium18, f.openSansRegular17,
            f.montserratMedium18, nullptr};
}

// The fields edit these; the sign-in thread reads and empties the shared texts.
SharedTextBuffer<255> addLoginBuffer;
SharedTextBuffer<255> addPasswordBuffer;

// Order matters: sync first brings in a text replaced from outside, then the widget edits the
// buffer, then publish shares the result. Without the sync, a field emptied by the sign-in would
// still show the old text. An edit also takes down the error left by the last attempt to add an
// account.
void accountField(LauncherState& state, SharedText& text, SharedTextBuffer<255>& buffer, const char* label,
                  ImGuiInputTextFlags flags) {
    ImGui::SetNextItemWidth(186);
    if (InputTextAccount(label, buffer.sync(text), flags)) {
        buffer.publish(text);
        state.session.addAccountError = false;
    }
}

std::optional<UserAccount> editAccountAt(const LauncherState& state, std::size_t index) {
    return state.accounts.editing.read([index](const std::vector<UserAccount>& list) -> std::optional<UserAccount> {
        if (index < list.size()) return list[index];
        return std::nullopt;
    });
}

// The rows of the working copy; returns the row whose autorun box was
// clicked this frame, if any. A deleted row is taken out at once and the
// loop goes on with the next index.
std::optional<std::size_t> drawAccountRows(LauncherState& state) {
    std::optional<std::size_t> changed;
    for (std::size_t i = 0;; ++i) {
        std::optional<UserAccount> row = editAccountAt(state, i);
        if (!row) break;
        // AccountRow flips this local copy, not the list; a difference from row->autorun
        // afterwards is what shows that the box was clicked.
        bool autorun = row->autorun;
        // The index keeps ImGui IDs apart when one login is listed twice: "anna" in rows 0 and 1
        // gives "anna0" and "anna1".
        const std::string label = row->login + std::to_string(i);
        const ImU32 color = i % 2 == 0 ? packedColor(39, 40, 52) : packedColor(46, 47, 62);
        if (AccountRow(label.c_str(), row->login.c_str(), ImVec2(800, 50), autorun, row->status.c_str(), color)) {
            removeEditAccount(state, i);
        } else if (autorun != row->autorun) {
            changeAccount(state.accounts.editing, i, row->login, row->password,
                          [autorun](UserAccount& account) { account.autorun = autorun; });
            changed = i;
        }
        OffsetCursorPos(ImVec2(0, -3));  // rows 1 pixel apart
    }
    return changed;
}

// At least one account stays marked: clearing the last mark puts it back on
// the other account, or on the single one.
void keepAutorunAccount(LauncherState& state, std::optional<std::size_t> changed) {
    // Runs every frame, even without a click. With two accounts, unticking row 0 while row 1 is
    // already off makes changed 0, and row 1 gets the mark. An empty changed matches neither
    // index, so nothing moves. Deleting down to one unmarked account marks it in the same frame.
    // Lists of other sizes pass through as they are.
    state.accounts.editing.update([changed](std::vector<UserAccount>& list) {
        if (list.size() == 2 && !list[0].autorun && !list[1].autorun) {
            if (changed == 0u)
                list[1].autorun = true;
            else if (changed == 1u)
                list[0].autorun = true;
        } else if (list.size() == 1 && !list[0].autorun) {
            list[0].autorun = true;
        }
    });
}

}  // namespace

void drawSettingsWindow(LauncherState& state, const ScreenActions& actions) {
    Language language = state.ui.language;
    if (!isKnown(language)) language = Language::English;
    const bool arabic = language == Language::Arabic;
    const SettingsTexts& texts = kSettingsTexts[indexOf(language)];
    const SettingsFonts fonts = settingsFonts(language);
    const LauncherFonts& common = launcherFonts();
    auto shown = [arabic](const char* text) { return arabic ? visualArabic(text).c_str() : text; };
    // Enter in an add-account field adds as the Add button does, once the
    // fields have taken what was typed before it.
    const bool enter = enterInTextField();

    ImGui::GetBackgroundDrawList()->AddImage(
        launcherTexture(language == Language::Russian ? ImageId::SettingsBackgroundRu : ImageId::SettingsBackground),
        ImVec2(17, 3), ImVec2(1130, 611));

    // Header: only the close button, in the place of the main screen's.
    ImGui::Indent(30);
    ImGui::Dummy(ImVec2(250, 9));
    ImGui::Dummy(ImVec2(803, 21));
    ImGui::SameLine();
    {
        ScreenText style(fonts.header, packedColor(163, 164, 165));
        ImGui::TextUnformatted("                   ");
    }
    ImGui::Dummy(ImVec2(952, 0));
    ImGui::SameLine();
    ImGui::SetCursorPosY(16);
    ImGui::Dummy(ImVec2(34, 28));
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(34, 28));
    ImGui::SameLine();
    // The working copy stays; the next opening replaces it.
    if (ImageHoverButton("##closebtn", launcherTexture(ImageId::Close), launcherTexture(ImageId::CloseHover),
                         ImVec2(34, 28)))
        state.ui.screen = Screen::Main;
    ImGui::Indent(-16);

    // Sidebar: only the accounts page exists.
    ImGui::Columns(2, nullptr, false);
    ImGui::SetColumnOffset(1, ImGui::GetColumnOffset(0) + 265);
    ImGui::Dummy(ImVec2(25, 48));
    const ImVec2 entrySize(254, 54);
    const ImU32 entryColor = packedColor(29, 33, 42), selectedColor = packedColor(46, 47, 62);
    SideMenuButton("##accbtn", shown(texts.accounts), launcherTexture(ImageId::IconAccounts), entrySize, true,
                   fonts.sideEntries, entryColor, selectedColor);
    OffsetCursorPos(ImVec2(0, -4));
    SideMenuButton("##confbtn", shown(texts.general), launcherTexture(ImageId::IconGeneral), entrySize, false,
                   fonts.sideEntries, entryColor, selectedColor);
    OffsetCursorPos(ImVec2(0, -4));
    SideMenuButton("##connectbtn", shown(texts.connection), launcherTexture(ImageId::IconConnection), entrySize, false,
                   fonts.sideEntries, entryColor, selectedColor);
    OffsetCursorPos(ImVec2(0, -4));
    if (SideMenuButton("##generalbtn", texts.configTool, launcherTexture(ImageId::IconGameConfig), entrySize, false,
                       fonts.configEntry, entryColor, selectedColor) &&
        actions.openConfigTool)
        actions.openConfigTool();

    // Accounts page
    ImGui::NextColumn();
    ImGui::SetColumnOffset(2, ImGui::GetColumnOffset(1) + 860);
    const ImU32 pageColor = packedColor(119, 142, 152);
    ImGui::Dummy(ImVec2(2, 2));
    ImGui::Dummy(ImVec2(18, 18));
    ImGui::SameLine();
    if (arabic) {
        ImGui::Image(launcherTexture(ImageId::ArSaveAccountsHint), ImVec2(293, 17));
    } else {
        ScreenText style(fonts.page, pageColor);
        ImGui::TextUnformatted(texts.description);
    }
    ImGui::Dummy(ImVec2(2, 37));
    ImGui::Dummy(ImVec2(38, 18));
    ImGui::SameLine();
    if (arabic) {
        ImGui::Image(launcherTexture(ImageId::ArAddAccount), ImVec2(89, 14));
    } else {
        ScreenText style(fonts.page, pageColor);
        ImGui::TextUnformatted(texts.addTitle);
    }
    if (state.session.addAccountError) {
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(kErrorMargins[indexOf(language)], 18));
        ImGui::SameLine();
        if (arabic) {
            ImGui::Image(launcherTexture(ImageId::ArAddAccountError), ImVec2(213, 12));
        } else {
            ScreenText style(fonts.error, packedColor(190, 87, 73));
            ImGui::TextUnformatted(texts.error);
        }
    }

    // New account; its placeholders stay English in every language.
    ImGui::Dummy(ImVec2(22, 22));
    ImGui::Dummy(ImVec2(44, 18));
    ImGui::SameLine();
    {
        ScreenFont font(common.montserratMedium18);
        accountField(state, state.ui.addLoginInput, addLoginBuffer, kLoginPlaceholder, 0);
    }
    ImGui::SameLine();
    {
        ScreenFont font(fonts.password);
        accountField(state, state.ui.addPasswordInput, addPasswordBuffer, kPasswordPlaceholder,
                     ImGuiInputTextFlags_Password);
    }
    ImGui::SameLine();
    OffsetCursorPos(ImVec2(126, -5));
    // The sign-in thread checks the pair and adds it to the working copy.
    if (FramedTextButton("##optionsadd", shown(texts.add), ImVec2(106, 33), fonts.buttons, packedColor(34, 95, 111),
                         packedColor(34, 95, 111)) ||
        enter)
        state.session.addAccountState = ActionState::DoLogin;

    // Saved accounts
    ImGui::Dummy(ImVec2(10, 72));
    ImGui::Dummy(ImVec2(11, 10));
    ImGui::SameLine();
    std::optional<std::size_t> changed;
    if (ImGui::BeginChild("##itemspanel", ImVec2(816, 255), false)) changed = drawAccountRows(state);
    ImGui::EndChild();
    keepAutorunAccount(state, changed);

    // Cancel and OK
    const ImU32 fill = packedColor(52, 54, 73), border = packedColor(26, 29, 42);
    ImGui::Dummy(ImVec2(20, 29));
    ImGui::Dummy(ImVec2(590, 10));
    ImGui::SameLine();
    if (FramedTextButton("##optionscancel", shown(texts.cancel), ImVec2(106, 33), fonts.buttons, fill, border)) {
        discardAccountEdit(state);
        state.ui.screen = Screen::Main;
    }
    ImGui::SameLine();
    if (FramedTextButton("##optionsok", shown(texts.ok), ImVec2(106, 33), fonts.buttons, fill, border)) {
        state.ui.screen = Screen::Main;
        commitAccountEdit(state);  // back to the login screen when no account remains
        if (actions.saveAccounts) actions.saveAccounts();
    }
    ImGui::Columns(1);
    ImGui::Unindent(14);
}
