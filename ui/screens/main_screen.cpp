// The screen after sign-in: news, server status, language flags, community
// links, progress, PLAY, the website pages and CHECK FILES.
#include "account/saved_accounts.h"
#include "core/message_boxes_frame_thread.h"
#include "core/percent_encoding.h"
#include "core/progress_sampler.h"
#include "ui/launcher_assets.h"
#include "ui/screens.h"
#include "ui/texts/main_screen_texts.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace {

ImTextureID tex(ImageId id) { return launcherTexture(id); }

// Calling an empty std::function throws, so an action that was not bound is passed over.
void call(const std::function<void()>& action) {
    if (action) action();
}

void openUrl(const ScreenActions& actions, const std::string& url) {
    if (actions.openUrl) actions.openUrl(url);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A news link comes from the web interface: only a news page of the website
// is opened, and its id is encoded so that it can only ever be that page's
// id (no further parameters, fragment, path or other host).
void openNewsLink(const ScreenActions& actions, const std::string& websiteBase, const std::string& link) {
    // The base address is checked as well, since the link is only compared with it: with an empty
    // base, any link beginning with "/news.php?id=" would match.
    if (!startsWith(websiteBase, "http://") && !startsWith(websiteBase, "https://")) return;
    const std::string page = websiteBase + "/news.php?id=";
    if (!startsWith(link, page)) return;
    // Only the part after "id=" is encoded, as the rest is the known page. An id of 7&a=b goes out
    // as 7%26a%3Db and stays one value.
    openUrl(actions, page + percentEncode(std::string_view(link).substr(page.size()), PercentPlain::Unreserved));
}

// A null font keeps the one already pushed by the caller. The text is drawn unformatted, so a
// percent sign in it is shown as it is.
void coloredText(const char* text, ImFont* font, ImU32 color) {
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

// Has to be the first part drawn: its Indent holds for all the parts after it and is taken back by
// drawMainScreen.
void drawHeader(LauncherState& state, const ScreenActions& actions) {
    const LauncherFonts& fonts = launcherFonts();
    ImGui::GetBackgroundDrawList()->AddImage(tex(ImageId::MainBackground), ImVec2(17, 3), ImVec2(1130, 611));
    ImGui::Indent(30);
    ImGui::Dummy(ImVec2(250, 9));
    ImGui::Dummy(ImVec2(803, 21));
    ImGui::SameLine();
    coloredText(state.versions.launcherVersionLabel.c_str(), fonts.openSansLight17, packedColor(163, 164, 165, 255));
    ImGui::Dummy(ImVec2(952, 0));
    ImGui::SameLine();
    ImGui::SetCursorPosY(16);
    if (ImageHoverButton("##optionsbtn", tex(ImageId::Options), tex(ImageId::OptionsHover), ImVec2(34, 28))) {
        // Called before the screen changes, so that it has run by the time the settings window is
        // first drawn. The rest of this frame is still the main screen.
        beginAccountEdit(state);
        state.ui.screen = Screen::Settings;
    }
    ImGui::SameLine();
    if (ImageHoverButton("##minimizebtn", tex(ImageId::Minimize), tex(ImageId::MinimizeHover), ImVec2(34, 28)))
        call(actions.minimize);
    ImGui::SameLine();
    if (ImageHoverButton("##closebtn", tex(ImageId::Close), tex(ImageId::CloseHover), ImVec2(34, 28)))
        call(actions.close);
}

void drawNews(LauncherState& state, const ScreenActions& actions) {
    ImGui::NewLine();
    ImGui::Dummy(ImVec2(28, 21));
    ImGui::Dummy(ImVec2(28, 32));
    ImGui::SameLine();
    coloredText(kMainScreenTexts.latestNews, launcherFonts().montserratMedium15Alt, packedColor(255, 255, 255));
    // A local copy for the whole loop: the widgets get pointers into its strings, which must stay
    // valid while the entries are drawn.
    const std::array<NewsEntry, 5> news = state.news.get();
    for (std::size_t i = 0; i < news.size(); ++i) {
        ImGui::Dummy(ImVec2(46, 2));
        ImGui::SameLine();
        // A scope of its own per entry: an empty title (news not loaded yet)
        // would otherwise be the window's own ID, which ImGui refuses.
        ImGui::PushID(static_cast<int>(i));
        if (NewsItem(news[i].title.c_str(), news[i].category.c_str(), news[i].highlighted))
            openNewsLink(actions, state.endpoints.websiteBaseUrl.get(), news[i].link);
        ImGui::PopID();
        ImGui::Dummy(ImVec2(10, 2));
    }
}

// The name is drawn in whatever font the caller has pushed; only the caption can have its own.
void serverName(const char* caption, ImFont* captionFont, const char* name, ImU32 nameColor) {
    coloredText(caption, captionFont, packedColor(255, 255, 255));
    ImGui::SameLine();
    coloredText(name, nullptr, nameColor);
}

// The longer count is the one with more characters, not the wider one in pixels: with "1250" for
// the main server and "980" for the new one, 4 > 3 makes "1250" the reference for both lines.
// Equal lengths take the new server's.
void drawServers(LauncherState& state) {
    const LauncherFonts& fonts = launcherFonts();
    // These strings are kept as locals because ServerStatusLine is given pointers into them.
    const std::string newStatus = state.servers.second.status.get(), newPlayers = state.servers.second.players.get();
    const std::string mainStatus = state.servers.main.status.get(), mainPlayers = state.servers.main.players.get();
    const std::string newClock = state.servers.second.clock.get(), mainClock = state.servers.main.clock.get();
    // Both lines measure against the longer player count so their dots align.
    const std::string& widthReference = mainPlayers.size() > newPlayers.size() ? mainPlayers : newPlayers;

    // Stays pushed for both lines: the server names and the main server's caption pass no font and
    // rely on this one.
    ImGui::PushFont(fonts.montserratMedium16);
    ImGui::Dummy(ImVec2(40, 36));
    ImGui::Dummy(ImVec2(28, 26));
    ImGui::SameLine();
    serverName(kMainScreenTexts.newServerCaption, fonts.montserratMedium16Spaced, kMainScreenTexts.newServerName,
               packedColor(255, 84, 47, 255));
    ImGui::SameLine();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // Moves the flame 3 pixels left and 2 down from where the row would put it.
    ImGui::SetCursorScreenPos(ImVec2(cursor.x - 3, cursor.y + 2));
    ImGui::Image(tex(ImageId::Flame), ImVec2(9, 12), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1),
                 ImVec4(0, 0, 0, 0));
    // An offset given to SameLine counts from the window's left edge and not from the last item,
    // so both status lines begin at 432 however wide the server names are.
    ImGui::SameLine(432);
    // Scoped like the news: the status is empty until the first feed answer.
    ImGui::PushID("new");
    ServerStatusLine(newStatus.c_str(), newPlayers.c_str(), widthReference.c_str(), newClock.c_str());
    ImGui::PopID();

    ImGui::Dummy(ImVec2(28, 32));
    ImGui::SameLine();
    serverName(kMainScreenTexts.mainServerCaption, nullptr, kMainScreenTexts.mainServerName,
               packedColor(0, 178, 255, 255));
    ImGui::SameLine(432);
    ImGui::PushID("main");
    ServerStatusLine(mainStatus.c_str(), mainPlayers.c_str(), widthReference.c_str(), mainClock.c_str());
    ImGui::PopID();
    ImGui::PopFont();
}

// The label begins with ##, which ImGui uses as the ID without showing it; it must therefore
// differ from flag to flag.
struct Flag {
    const char* label;
    ImageId image, selected;
};
// In the order of kLanguages: drawLanguagesAndLinks pairs the two by index, so a flag moved here
// alone would select another language.
constexpr std::array<Flag, 7> kFlags = {{
    {"##UK_ON", ImageId::FlagEn, ImageId::FlagEnOn},
    {"##GER_ON", ImageId::FlagDe, ImageId::FlagDeOn},
    {"##FRA_ON", ImageId::FlagFr, ImageId::FlagFrOn},
    {"##TUR_ON", ImageId::FlagTr, ImageId::FlagTrOn},
    {"##SAU_ON", ImageId::FlagAr, ImageId::FlagArOn},
    {"##RUS_ON", ImageId::FlagRu, ImageId::FlagRuOn},
    {"##CHI_ON", ImageId::FlagCn, ImageId::FlagCnOn},
}};

void drawLanguagesAndLinks(const ScreenActions& actions) {
    OffsetCursorPos(ImVec2(0, 3));
    ImGui::Dummy(ImVec2(24, 32));
    ImGui::SameLine();
    for (std::size_t i = 0; i < kFlags.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            // Takes 2 pixels off ImGui's usual item spacing, so the flags stand closer together.
            OffsetCursorPos(ImVec2(-2, 0));
        }
        // The language goes to the widget, since this function has no access to the state; what is
        // left to do here is to have the choice saved.
        if (FlagButton(kFlags[i].label, tex(kFlags[i].image), tex(kFlags[i].selected), kLanguages[i], ImVec2(47, 32)))
            call(actions.saveLanguage);
    }

    struct Link {
        const char* label;
        ImageId image, hover;
        const std::string* url;  // none: drawn without a target
    };
    // Built anew in each frame with pointers into actions, so a changed link is picked up at the
    // next frame and no pointer is kept.
    const std::array<Link, 5> links = {{
        {"##TG_BASIC", ImageId::Telegram, ImageId::TelegramHover, &actions.telegramLink},
        {"##DISC_BASIC", ImageId::Discord, ImageId::DiscordHover, &actions.discordLink},
        {"##YOU_BASIC", ImageId::YouTube, ImageId::YouTubeHover, &actions.youtubeLink},
        {"##FACE_BASIC", ImageId::Facebook, ImageId::FacebookHover, nullptr},
        {"##TW_BASIC", ImageId::Twitch, ImageId::TwitchHover, nullptr},
    }};
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(449, 32));
    ImGui::SameLine();
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            ImGui::Dummy(ImVec2(1, 26));
            ImGui::SameLine();
        }
        // The target is tested last: a link without one is still drawn and reacts to the mouse,
        // but a press opens nothing.
        if (ImageHoverButton(links[i].label, tex(links[i].image), tex(links[i].hover), ImVec2(26, 26)) && links[i].url)
            openUrl(actions, *links[i].url);
    }
}

void drawProgress(LauncherState& state) {
    ImGui::Dummy(ImVec2(40, 52));
    ImGui::Dummy(ImVec2(53, 53));
    ImGui::SameLine(48);
    // Runs before the panel and the bar, so that both are drawn after the update and not a frame
    // behind it.
    updatePermille(state);
    drawProgressPanel(state);
    OffsetCursorPos(ImVec2(0, -35));
    ImGui::Dummy(ImVec2(-1, 10));
    ImGui::SameLine();
    // Read once, so that both comparisons below judge the same value even if the status changes
    // meanwhile.
    const StatusKey key = state.progress.statusKey;
    // A finished download or check fills the bar whatever the permille says; otherwise 375
    // permille gives 0.375.
    const double fraction = key == StatusKey::DownloadFinish || key == StatusKey::CheckFinish
                                ? 1.0
                                : static_cast<double>(state.progress.permille.load()) / 1000.0;
    OffsetCursorPos(ImVec2(3, 0));
    ImageProgressBar(fraction, ImVec2(790, 30));
}

void pressPlay(LauncherState& state, const ScreenActions& actions) {
    // Counted at the press: the launch itself starts fewer clients when one runs.
    const int clients = actions.countGameClients ? actions.countGameClients() : 0;
    // None or one running client lets the press through; from two on it ends here, with the
    // message if there are boxes to show it. Without a counting function the count is 0.
    if (clients >= 2) {
        if (actions.boxes) actions.boxes->showClientLimitMessage();
        return;
    }
    // Only an idle state becomes Start, so pressing again while a start is under way does not ask
    // for a second one.
    replaceIf(state.session.playState, ActionState::Idle, ActionState::Start);
}

// The status, mode and PLAY lock are written before the flags that other threads act on, so the
// new run does not begin with the old run's settings.
void restartWithFullCheck(LauncherState& state) {
    state.progress.statusKey = StatusKey::CheckFiles;
    state.progress.checkMode = CheckMode::FullCheck;
    state.progress.playEnabled = false;
    // The running update run stops at its next check point; the server worker
    // then starts a run with a full check.
    state.handshakes.fullCheckRequested = true;
    // Set after the request, so that the request is already there when the running transfers stop.
    state.stops.cancelTransfers = true;
    state.handshakes.mainScreenShown = true;
}

void pressCheckFiles(LauncherState& state, const ScreenActions& actions) {
    // During a run the player is asked first; OK restarts, at the frame after
    // the answer, and Cancel changes nothing.
    if (state.progress.updateRunActive && actions.boxes) {
        // The answer comes in a later frame, when this call has long returned. The lambda
        // therefore captures nothing but the state, by reference, and the state must outlive the
        // box.
        actions.boxes->confirmRestartCheck([&state] { restartWithFullCheck(state); });
        return;
    }
    restartWithFullCheck(state);
}

// Begins with SameLine and so continues the row of the progress bar: it has to be called directly
// after drawProgress.
void drawButtons(LauncherState& state, const ScreenActions& actions) {
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(22, 10));
    ImGui::SameLine();
    // Fixed heights, here and for the page buttons below, keep both rows in place whatever was
    // drawn above them.
    ImGui::SetCursorPosY(484);
    // While PLAY is locked a plain image takes the button's place; it has the same 246 by 113
    // pixels, so nothing beside it shifts, and it cannot be pressed.
    if (state.progress.playEnabled) {
        if (ImageHoverButton("##PLAY_BASIC", tex(ImageId::Play), tex(ImageId::PlayHover), ImVec2(246, 113)))
            pressPlay(state, actions);
    } else {
        ImGui::Image(tex(ImageId::PlayDisabled), ImVec2(246, 113), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1),
                     ImVec4(0, 0, 0, 0));
    }

    ImGui::SetCursorPosY(558);
    ImGui::Dummy(ImVec2(3, 33));
    ImGui::SameLine();
    ImFont* font = launcherFonts().montserratMedium15;
    const std::string website = state.endpoints.websiteBaseUrl.get();
    struct Page {
        const char* label;
        const char* text;
        // Held by value, because two of the three addresses are the website itself and one is put
        // together on the spot; a pointer to that one would dangle.
        std::string url;
    };
    const std::array<Page, 3> pages = {{
        {"##SITE", kMainScreenTexts.website, website},
        {"##WIKI", kMainScreenTexts.wiki, website + "/info/aboutserver"},
        {"##SUPPORT", kMainScreenTexts.support, website},
    }};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImageTextButton(pages[i].label, font, pages[i].text, tex(ImageId::LinkButton),
                            tex(ImageId::LinkButtonHover), ImVec2(117, 33), ImVec2(-4, -4)))
            openUrl(actions, pages[i].url);
    }
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(272, 32));
    ImGui::SameLine();
    if (ImageTextButton("##CHECK_FILES", font, kMainScreenTexts.checkFiles, tex(ImageId::CheckFiles),
                        tex(ImageId::CheckFilesHover), ImVec2(117, 32), ImVec2(-4, -4)))
        pressCheckFiles(state, actions);
}

}  // namespace

void drawMainScreen(LauncherState& state, const ScreenActions& actions) {
    // While a box raised here is open the screen is drawn as always but
    // reacts to nothing, as behind a modal box: no hover, no press.
    const bool behindBox = actions.boxes && actions.boxes->open();
    // Uses the answer taken at the start of the frame. A press below can open a box, and asking
    // again at the end would then pop a flag that was never pushed.
    if (behindBox) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    drawHeader(state, actions);
    drawNews(state, actions);
    drawServers(state);
    drawLanguagesAndLinks(actions);
    drawProgress(state);
    drawButtons(state, actions);
    // Takes back the Indent made in drawHeader, so both amounts must stay the same.
    ImGui::Unindent(30);
    if (behindBox) ImGui::PopItemFlag();
}
