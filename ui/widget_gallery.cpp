/*
 * Lays out samples of the launcher's widgets at fixed places over the main background, so that
 * their look and their response to the mouse can be tried without the real screens. The texts are
 * made up and the widgets' return values are dropped, so the gallery itself acts on no click. What
 * a user types or ticks in the sample fields and rows is kept in function statics, which outlive
 * the frame. Launcher state is still touched in places: the progress bar reads it, and a flag
 * click can change the language.
 */
#include "ui/widget_gallery.h"

#include "ui/launcher_assets.h"
#include "ui/widgets.h"

namespace {

// Places the next item in window coordinates, so moving or resizing one sample leaves those with a
// position of their own where they are.
void at(float x, float y) { ImGui::SetCursorPos(ImVec2(x, y)); }

}  // namespace

void drawWidgetGallery(LauncherState& state) {
    const LauncherFonts& fonts = launcherFonts();
    ImGui::SetCursorPos(ImVec2(30, 40));
    ImGui::Image(launcherTexture(ImageId::MainBackground), ImVec2(1113, 608));

    at(60, 60);
    ImGui::PushFont(fonts.montserratMedium15Alt);
    ImGui::TextColored(ImVec4(0.86f, 0.86f, 0.86f, 1), "WIDGETS");
    ImGui::PopFont();

    at(120, 100);
    NewsItem("Winter festival starts on Friday", "[Events]", true);
    at(120, 126);
    NewsItem("Server maintenance finished", "[Server]", false);

    ImGui::PushFont(fonts.montserratMedium16);
    at(560, 100);
    ServerStatusLine("Online:", "1284", "1284", "00:00:00");
    at(560, 126);
    ServerStatusLine("Maintenance:", "", "1284", "01:02:04");
    at(560, 152);
    ServerStatusLine("Offline", "", "1284", "00:00:00");
    at(700, 100);
    TextAlignedRightColored("Main:", packedColor(255, 255, 255));
    ImGui::PopFont();

    at(120, 170);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(218, 218, 218, 255));
    LinkText("Registration");
    ImGui::SameLine(0, 30);
    ClickableText("Forgot password?");
    ImGui::PopStyleColor();

    // Static because the fields edit these arrays in place and show them again next frame; the
    // password starts filled so that masking has something to show.
    static char login[255] = "";
    static char password[255] = "secret";
    ImGui::PushFont(fonts.montserratMedium18);
    at(140, 215);
    InputTextWithIcon("Login", login, sizeof login, ImVec2(318, 33), false, false,
                      launcherTexture(ImageId::IconLogin), 0);
    at(140, 270);
    InputTextWithIcon("Password", password, sizeof password, ImVec2(318, 33), true, true,
                      launcherTexture(ImageId::IconPassword), ImGuiInputTextFlags_Password);
    static char addLogin[255] = "";
    at(560, 215);
    ImGui::SetNextItemWidth(220);
    InputTextAccount("New account login", addLogin, 0);
    at(560, 262);
    RememberCheckbox("Remember account");
    ImGui::PopFont();

    at(140, 320);
    ImageTextButton("##login", fonts.montserratMedium20, "LOG IN", launcherTexture(ImageId::LoginButton),
                    launcherTexture(ImageId::LoginButtonHover), ImVec2(191, 46), ImVec2(-4, -4));
    at(360, 325);
    ImageTextButton("##check", fonts.montserratMedium15, "CHECK FILES", launcherTexture(ImageId::CheckFiles),
                    launcherTexture(ImageId::CheckFilesHover), ImVec2(117, 32), ImVec2(0, 0));
    at(500, 325);
    ImageTextButton("##site", fonts.montserratMedium15, "WEBSITE", launcherTexture(ImageId::LinkButton),
                    launcherTexture(ImageId::LinkButtonHover), ImVec2(117, 33), ImVec2(0, 0));
    at(640, 325);
    FramedTextButton("##add", "Add account", ImVec2(160, 34), nullptr, packedColor(31, 129, 136),
                     packedColor(45, 160, 168));
    at(830, 312);
    ImageHoverButton("##play", launcherTexture(ImageId::Play), launcherTexture(ImageId::PlayHover), ImVec2(246, 113));

    at(1040, 55);
    ImageHoverButton("##opt", launcherTexture(ImageId::Options), launcherTexture(ImageId::OptionsHover), ImVec2(34, 28));
    // Spacing 0 sets the buttons edge to edge: with widths of 34 they start at x 1040, 1074 and
    // 1108.
    ImGui::SameLine(0, 0);
    ImageHoverButton("##min", launcherTexture(ImageId::Minimize), launcherTexture(ImageId::MinimizeHover), ImVec2(34, 28));
    ImGui::SameLine(0, 0);
    ImageHoverButton("##cls", launcherTexture(ImageId::Close), launcherTexture(ImageId::CloseHover), ImVec2(34, 28));

    at(120, 440);
    SideMenuButton("##general", "General", launcherTexture(ImageId::IconGeneral), ImVec2(220, 55), false, nullptr,
                   packedColor(24, 26, 34), packedColor(38, 42, 54));
    at(120, 495);
    SideMenuButton("##accounts", "Accounts", launcherTexture(ImageId::IconAccounts), ImVec2(220, 55), true, nullptr,
                   packedColor(24, 26, 34), packedColor(38, 42, 54));

    // AccountRow toggles these through its reference parameter, so they must outlive the frame.
    // Its delete result is ignored, and the rows stay.
    static bool autorun = true;
    static bool second = false;
    at(360, 440);
    AccountRow("##row1", "player_one", ImVec2(760, 50), autorun, "on", packedColor(30, 32, 42));
    at(360, 490);
    AccountRow("##row2", "player_two", ImVec2(760, 50), second, "error", packedColor(26, 28, 37));

    // Pairs of plain and selected image, which must follow the order of kLanguages: i = 5 takes
    // entries 10 and 11, the Russian flags, together with kLanguages[5].
    static const ImageId flags[] = {ImageId::FlagEn, ImageId::FlagEnOn, ImageId::FlagDe, ImageId::FlagDeOn,
                                    ImageId::FlagFr, ImageId::FlagFrOn, ImageId::FlagTr, ImageId::FlagTrOn,
                                    ImageId::FlagAr, ImageId::FlagArOn, ImageId::FlagRu, ImageId::FlagRuOn,
                                    ImageId::FlagCn, ImageId::FlagCnOn};
    at(120, 385);
    for (int i = 0; i < 7; ++i) {
        if (i) ImGui::SameLine(0, 6);
        // All seven buttons have the label "##flag"; the pushed number gives each its own ID.
        ImGui::PushID(i);
        FlagButton("##flag", launcherTexture(flags[2 * i]), launcherTexture(flags[2 * i + 1]),
                   kLanguages[static_cast<std::size_t>(i)], ImVec2(47, 32));
        ImGui::PopID();
    }
    at(560, 392);
    static const ImageId links[] = {ImageId::Telegram, ImageId::Discord, ImageId::YouTube, ImageId::Facebook,
                                    ImageId::Twitch};
    for (int i = 0; i < 5; ++i) {
        if (i) ImGui::SameLine(0, 10);
        // Needs no PushID, as ImageClickable builds its ID from the image and the five images
        // differ.
        ImageClickable(launcherTexture(links[i]), ImVec2(26, 26));
    }

    at(200, 590);
    // Thousandths become a fraction: 250 gives 0.25. While the value is 0, the sample 0.62 is
    // drawn instead, so that the bar has something to show.
    double fraction = static_cast<double>(state.progress.permille.load()) / 1000.0;
    ImageProgressBar(fraction > 0 ? fraction : 0.62, ImVec2(790, 30));
}
