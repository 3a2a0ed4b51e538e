/*
 * Draws the sign-in form row by row: ImGui's cursor runs down the window, empty Dummy items make
 * the margins, and SameLine puts the next item beside the last. Texts, margins and fonts are
 * chosen by language in every frame, and Arabic shows many of its texts as images instead. What is
 * typed goes through two file-level buffers into the shared texts of the state. LOG IN or Enter
 * only sets the login state; window buttons and links go out through the actions.
 */
#include "ui/launcher_assets.h"
#include "ui/screens.h"
#include "ui/screens/login_settings_style.h"
#include "ui/shared_text_buffer.h"
#include "ui/texts/field_placeholders.h"
#include "ui/texts/login_texts.h"
#include "ui/widgets.h"

#include <string>

namespace {

// The margins that change between the languages with the texts' widths.
struct LoginLayout {
    // Width of the spacer between the title and the registration link.
    float titleGap;
    // This and the next two are left margins: each is the width of the empty item that opens its
    // row, so a larger number moves the row's content right by as much.
    float errorMargin;
    float rememberMargin;
    float forgotMargin;
};

// Indexed by indexOf(Language); Arabic's are the margins of its images.
constexpr LoginLayout kLoginLayouts[] = {
    {35, 374, 460, 430}, {35, 365, 480, 424}, {35, 347, 460, 430}, {35, 393, 480, 416},
    {69, 384, 487, 424}, {20, 353, 460, 433}, {35, 374, 484, 470},
};

struct LoginFonts {
    ImFont* version;
    ImFont* title;
    ImFont* password;
    ImFont* error;
    ImFont* remember;
    ImFont* button;
    ImFont* lastRow;
};

// The values fill LoginFonts by position, so a new or moved member needs the same change in both
// lists. All are ImFont pointers, and the compiler would not notice two that were swapped.
LoginFonts loginFonts(Language language) {
    const LauncherFonts& f = launcherFonts();
    if (language == Language::Chinese)
        return {f.simHei13, f.simHei19, f.simHei15, f.simHei13, f.simHei13, f.simHei13, f.simHei13};
    return {f.openSansLight17,     f.montserratMedium24, f.montserratMedium22Spaced, f.montserratMedium15,
            f.montserratRegular15, f.montserratMedium20, f.montserratRegular15};
}

// The fields edit these; the sign-in thread reads and empties the shared texts.
SharedTextBuffer<255> loginBuffer;
SharedTextBuffer<255> passwordBuffer;

// In each frame sync supplies the characters the widget edits, and publish hands them on only when
// the widget returns true. The same change clears loginError, so the error line goes once the
// player starts correcting.
void field(LauncherState& state, SharedText& text, SharedTextBuffer<255>& buffer, const char* label, bool password,
           ImTextureID icon) {
    // Holds for the next item only, so it has to stand before the field.
    ImGui::SetNextItemWidth(318);
    if (InputTextWithIcon(label, buffer.sync(text), buffer.size(), ImVec2(318, 33), password, state.session.loginError,
                          icon, password ? ImGuiInputTextFlags_Password : 0)) {
        buffer.publish(text);
        state.session.loginError = false;
    }
}

}  // namespace

void drawLoginScreen(LauncherState& state, const ScreenActions& actions) {
    Language language = state.ui.language;
    // The language indexes both tables below, so an unknown one must be replaced first; only this
    // local copy changes, not the state.
    if (!isKnown(language)) language = Language::English;
    const LoginTexts& texts = kLoginTexts[indexOf(language)];
    const LoginLayout& layout = kLoginLayouts[indexOf(language)];
    const LoginFonts fonts = loginFonts(language);
    const LauncherFonts& common = launcherFonts();
    const bool arabic = language == Language::Arabic;
    const std::string website = state.endpoints.websiteBaseUrl.get();
    auto open = [&](const std::string& url) {
        // An unbound std::function throws when called; with this test the link does nothing
        // instead.
        if (actions.openUrl) actions.openUrl(url);
    };
    const ImU32 faint = packedColor(255, 255, 255, 128);
    // Enter in a field signs in as LOG IN does, once the fields have taken
    // what was typed before it.
    const bool enter = enterInTextField();

    // The two points are opposite corners, not a position and a size: the picture is 1130 - 17 =
    // 1113 wide and 611 - 3 = 608 high.
    ImGui::GetBackgroundDrawList()->AddImage(launcherTexture(ImageId::LoginBackground), ImVec2(17, 3),
                                             ImVec2(1130, 611));
    // Undone by the Unindent at the end; a return in between would leave the window's later items
    // indented.
    ImGui::Indent(30);

    // Version line and window buttons
    ImGui::Dummy(ImVec2(250, 9));
    ImGui::Dummy(ImVec2(803, 21));
    ImGui::SameLine();
    {
        ScreenText style(fonts.version, packedColor(163, 164, 165));
        ImGui::TextUnformatted(state.versions.launcherVersionLabel.c_str());
    }
    ImGui::Dummy(ImVec2(952, 0));
    ImGui::SameLine();
    // A fixed height in the window, so the buttons do not move with the height of the version
    // line.
    ImGui::SetCursorPosY(16);
    ImGui::Dummy(ImVec2(34, 28));  // where the main screen has its options button
    ImGui::SameLine();
    // The left operand draws the button. With the action tested first, an unbound one would make
    // the button disappear.
    if (ImageHoverButton("##minimizebtn", launcherTexture(ImageId::Minimize), launcherTexture(ImageId::MinimizeHover),
                         ImVec2(34, 28)) &&
        actions.minimize)
        actions.minimize();
    ImGui::SameLine();
    if (ImageHoverButton("##closebtn", launcherTexture(ImageId::Close), launcherTexture(ImageId::CloseHover),
                         ImVec2(34, 28)) &&
        actions.close)
        actions.close();
    ImGui::NewLine();
    ImGui::Dummy(ImVec2(370, 90));

    // Title and registration link
    if (arabic) {
        ImGui::Dummy(ImVec2(386, 30));
        ImGui::SameLine();
        ImGui::Image(launcherTexture(ImageId::ArLoginTitle), ImVec2(119, 20));
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(layout.titleGap, 35));
        ImGui::SameLine();
        if (ImageClickable(launcherTexture(ImageId::ArRegistration), ImVec2(58, 20))) open(website + "/?registration");
    } else {
        ImGui::Dummy(ImVec2(374, 30));
        ImGui::SameLine();
        {
            ScreenText style(fonts.title, packedColor(255, 255, 255));
            ImGui::TextUnformatted(texts.title);
        }
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(layout.titleGap, 35));
        ImGui::SameLine();
        ScreenText style(fonts.title, packedColor(180, 180, 180));
        if (ClickableText(texts.registration)) open(website + "/?registration");
    }

    // The two fields; their placeholders stay English in every language.
    ImGui::Dummy(ImVec2(374, 30));
    ImGui::Dummy(ImVec2(374, 30));
    ImGui::SameLine();
    {
        ScreenFont font(common.montserratMedium18);
        field(state, state.ui.loginInput, loginBuffer, kLoginPlaceholder, false, launcherTexture(ImageId::IconLogin));
    }
    ImGui::Dummy(ImVec2(374, 25));
    ImGui::Dummy(ImVec2(374, 30));
    ImGui::SameLine();
    {
        // The masking '*' glyphs come from this font.
        ScreenFont font(fonts.password);
        field(state, state.ui.passwordInput, passwordBuffer, kPasswordPlaceholder, true,
              launcherTexture(ImageId::IconPassword));
    }

    // Error line: keeps its height while there is no error.
    ImGui::Dummy(ImVec2(374, 19));
    ImGui::Dummy(ImVec2(layout.errorMargin, 30));
    ImGui::SameLine();
    // The empty item has the image's size, 301 by 15, so the rows below do not jump when the error
    // comes or goes.
    if (arabic) {
        if (state.session.loginError)
            ImGui::Image(launcherTexture(ImageId::ArLoginError), ImVec2(301, 15));
        else
            ImGui::Dummy(ImVec2(301, 15));
    } else {
        ScreenText style(fonts.error, packedColor(190, 87, 73));
        ImGui::TextUnformatted(state.session.loginError ? texts.error : "   ");
    }

    // Remember account
    OffsetCursorPos(ImVec2(0, -4));
    ImGui::Dummy(ImVec2(layout.rememberMargin, 30));
    ImGui::SameLine();
    {
        ScreenText style(fonts.remember, faint);
        if (arabic) {
            RememberCheckbox("##rmbme");
            ImGui::SameLine();
            OffsetCursorPos(ImVec2(0, 4));
            // The text image toggles the choice just as the box does.
            if (ImageClickable(launcherTexture(ImageId::ArRememberAccount), ImVec2(62, 12)))
                state.ui.rememberAccount = !state.ui.rememberAccount;
        } else {
            RememberCheckbox(texts.remember);
        }
    }

    // LOG IN only posts the request; the sign-in thread reads the fields.
    ImGui::Dummy(ImVec2(374, 7));
    ImGui::Dummy(ImVec2(438, 30));
    ImGui::SameLine();
    // The button stands before enter because || skips its right side once the left is true: the
    // other way round, the button would be missing from the frame in which Enter is pressed.
    if (ImageTextButton("##loginbtn", fonts.button, texts.button, launcherTexture(ImageId::LoginButton),
                        launcherTexture(ImageId::LoginButtonHover), ImVec2(191, 46), ImVec2(0, 0)) ||
        enter)
        state.session.loginState = ActionState::DoLogin;

    // Forgotten password
    ImGui::Dummy(ImVec2(374, 21));
    ImGui::Dummy(ImVec2(layout.forgotMargin, 30));
    ImGui::SameLine();
    if (arabic) {
        // Link first, then the text: reading order for Arabic.
        if (ImageClickable(launcherTexture(ImageId::ArResetPassword), ImVec2(110, 13))) open(website);
        ImGui::SameLine();
        ImGui::Image(launcherTexture(ImageId::ArForgotPassword), ImVec2(104, 12));
    } else {
        {
            ScreenText style(fonts.lastRow, faint);
            ImGui::TextUnformatted(texts.forgot);
        }
        ImGui::SameLine();
        ScreenText style(fonts.lastRow, packedColor(15, 192, 204));
        if (LinkText(texts.reset)) open(website + "/?recovery");
    }
    ImGui::Unindent(30);
}
