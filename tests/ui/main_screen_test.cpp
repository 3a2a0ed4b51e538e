#include "core/message_boxes_frame_thread.h"
#include "core/progress_sampler.h"
#include "platform/scripted_dialog.h"
#include "tests/support/eventually.h"
#include "tests/support/held_dialog.h"
#include "tests/ui/screen_fixture.h"
#include "ui/texts/main_screen_texts.h"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <vector>

namespace {

// The window stands at (-5, -5), so every place below is its window
// position less 5 in both directions.
struct MainScreenTest : ScreenFixture {
    ScriptedDialog dialog;
    MessageBoxes boxes{dialog, state.ui.language};
    // A box's "thread" runs at once: the scripted answer is there for the next frame.
    FrameThreadBoxes frameBoxes{boxes, [](std::function<void()> procedure) {
                                    procedure();
                                    return true;
                                }};
    int runningClients = 0;
    int clientCounts = 0;

    void SetUp() override {
        ScreenFixture::SetUp();
        actions.boxes = &frameBoxes;
        actions.countGameClients = [this] {
            ++clientCounts;
            return runningClients;
        };
        actions.telegramLink = "https://t.example/quelmar";
        actions.discordLink = "https://discord.example/invite";
        actions.youtubeLink = "https://video.example/channel";
        state.endpoints.websiteBaseUrl.set("https://site.example");
        state.progress.statusKey = StatusKey::CheckFinish;
        state.progress.playEnabled = true;
    }

    std::function<void()> screen() {
        // As the program's frames: answers that came are acted on first.
        return [this] {
            actions.boxes->deliverAnswers();
            drawMainScreen(state, actions);
        };
    }
    void draw(ImVec2 mouse = ImVec2(-1, -1)) { screenFrame(screen(), mouse); }
    void click(ImVec2 at) { screenClick(screen(), at); }

    // Returns the first quad with the image's texture, or nothing if the last frame did not draw
    // it. For an image drawn several times, such as LinkButton, the later copies have to be
    // searched for separately.
    std::optional<Quad> quadOf(ImageId image) const {
        for (const Quad& quad : texturedQuads())
            if (quad.texture == launcherTexture(image)) return quad;
        return std::nullopt;
    }
    bool drawn(ImageId image) const { return quadOf(image).has_value(); }

    // Smallest x of the vertices drawn in exactly this colour, per row: the
    // "New:" server above y 350, the "Main:" server below.
    std::pair<float, float> dotLeftEdges(ImU32 color) const {
        // FLT_MAX means that no vertex of this colour was found in that row, so a missing dot
        // gives FLT_MAX and never a plausible position.
        float upper = FLT_MAX, lower = FLT_MAX;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == color) {
                    float& edge = v.pos.y < 350 ? upper : lower;
                    edge = std::min(edge, v.pos.x);
                }
        return {upper, lower};
    }
};

float textWidth(ImFont* font, const char* text) {
    // As ImGui::CalcTextSize rounds an item's width.
    return IM_FLOOR(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x + 0.99999f);
}

// Points well inside the two buttons, given as left or top edge plus about half the size: Play
// spans 863 to 1109, which is 246 wide, hence 123. They must move along with the places in the
// first test.
const ImVec2 kPlay(863 + 123, 479 + 56);
const ImVec2 kCheckFiles(691 + 50, 553 + 14);
// Flags are 53 apart in the order of the language numbers. Number 6 starts at 57 + 318 = 375,
// where the Chinese flag is expected, and its centre is 23 further right.
ImVec2 flagCentre(Language language) {
    return ImVec2(57 + 53.0f * static_cast<float>(numberOf(language)) + 23, 401 + 16);
}
// News rows are 33 apart. Entry 2 is clicked at y 125 + 66 + 11 = 202.
ImVec2 newsCentre(int entry) { return ImVec2(79 + 3, 125 + 33.0f * static_cast<float>(entry) + 11); }

}  // namespace

TEST_F(MainScreenTest, KeyItemsStandAtTheirPlaces) {
    // Only entry 3 is filled, so the badge is expected in that row: its top is 125 + 3 * 33 + 3 =
    // 227.
    state.news.update([](std::array<NewsEntry, 5>& news) { news[3] = {"Patch notes", "[Update]", "", true}; });
    draw();
    const LauncherFonts& fonts = launcherFonts();
    // The flame follows two texts on its line, so its place depends on the font and is computed:
    // start at 61, add each text's width and the 8-pixel item spacing after it, then go back 3.
    const float flameX = 61 + textWidth(fonts.montserratMedium16Spaced, kMainScreenTexts.newServerCaption) + 8 +
                         textWidth(fonts.montserratMedium16, kMainScreenTexts.newServerName) + 8 - 3;
    struct Case {
        ImageId image;
        ImVec2 min, max;
    } cases[] = {
        {ImageId::MainBackground, {17, 3}, {1130, 611}},
        {ImageId::Options, {985, 11}, {1019, 39}},
        {ImageId::Minimize, {1027, 11}, {1061, 39}},
        {ImageId::Close, {1069, 11}, {1103, 39}},
        {ImageId::NewsBadge, {79 - 53, 125 + 99 + 3}, {79 - 22, 125 + 99 + 17}},
        {ImageId::Flame, {flameX, 332}, {flameX + 9, 344}},
        {ImageId::FlagEnOn, {57, 401}, {104, 433}},
        {ImageId::FlagDe, {110, 401}, {157, 433}},
        {ImageId::FlagCn, {375, 401}, {422, 433}},
        {ImageId::Telegram, {887, 401}, {913, 427}},
        {ImageId::Discord, {930, 401}, {956, 427}},
        {ImageId::Twitch, {1059, 401}, {1085, 427}},
        {ImageId::ProgressTrack, {35, 515}, {825, 545}},
        {ImageId::Play, {863, 479}, {1109, 592}},
        {ImageId::LinkButton, {36, 553}, {153, 586}},
        {ImageId::CheckFiles, {691, 553}, {808, 585}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(embeddedImage(c.image).name);
        auto quad = quadOf(c.image);
        // Ends the test when the image is missing, because the lines below dereference the
        // optional.
        ASSERT_TRUE(quad.has_value());
        EXPECT_FLOAT_EQ(quad->min.x, c.min.x);
        EXPECT_FLOAT_EQ(quad->min.y, c.min.y);
        EXPECT_FLOAT_EQ(quad->max.x, c.max.x);
        EXPECT_FLOAT_EQ(quad->max.y, c.max.y);
    }
    // The table above finds only the first LinkButton. All three are collected here in drawing
    // order, 125 pixels apart: 36, 161, 286.
    std::vector<float> pageButtons;
    for (const Quad& quad : texturedQuads())
        if (quad.texture == launcherTexture(ImageId::LinkButton)) pageButtons.push_back(quad.min.x);
    EXPECT_EQ(pageButtons, (std::vector<float>{36, 161, 286}));
}

TEST_F(MainScreenTest, ButtonsDoWhatTheyAreFor) {
    // The clicked points are button centres; the social buttons are 43 apart, so 900 is followed
    // by 943, 986, 1029 and 1072. An empty list means that the click must request nothing. Website
    // and support both open the plain base address, while wiki adds its own path to it.
    struct Case {
        const char* name;
        ImVec2 at;
        std::vector<std::string> performed;
    } cases[] = {
        {"minimize", {1044, 25}, {"minimize"}},
        {"close", {1086, 25}, {"close"}},
        {"telegram", {900, 414}, {"url https://t.example/quelmar"}},
        {"discord", {943, 414}, {"url https://discord.example/invite"}},
        {"youtube", {986, 414}, {"url https://video.example/channel"}},
        {"facebook", {1029, 414}, {}},
        {"twitch", {1072, 414}, {}},
        {"website", {90, 566}, {"url https://site.example"}},
        {"wiki", {215, 566}, {"url https://site.example/info/aboutserver"}},
        {"support", {340, 566}, {"url https://site.example"}},
    };
    for (const Case& c : cases) {
        // The fixture appends to this list, so without clearing it a case would also see the
        // actions of the cases before it.
        performed.clear();
        click(c.at);
        EXPECT_EQ(performed, c.performed) << c.name;
    }
    // None of the clicks above may switch the screen or request the game.
    EXPECT_EQ(state.ui.screen, Screen::Login);
    EXPECT_EQ(state.session.playState, ActionState::Idle);

    // The buttons without a target still answer the mouse.
    draw(ImVec2(1029, 414));
    // The hover image replaces the normal one instead of being drawn over it, so both sides are
    // checked.
    EXPECT_TRUE(drawn(ImageId::FacebookHover));
    EXPECT_FALSE(drawn(ImageId::Facebook));
}

// The button fills the editing list from the saved one before the settings appear. An empty
// performed list shows that this happens within the state, with no outside action.
TEST_F(MainScreenTest, OptionsOpenTheSettingsWithACopyOfTheSavedAccounts) {
    UserAccount account;
    account.login = "rowan";
    account.autorun = true;
    state.accounts.saved.set({account});
    click(ImVec2(1002, 25));
    EXPECT_EQ(state.ui.screen, Screen::Settings);
    const auto edit = state.accounts.editing.get();
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_EQ(edit[0].login, "rowan");
    EXPECT_TRUE(performed.empty());
}

// A press counts the clients first, whatever the play state, and then decides. With 1 client, Idle
// becomes Start; with 2, the state stays Idle and a box with only an OK button appears. A state
// other than Idle is left as it is, without a box.
TEST_F(MainScreenTest, PlayRequestsTheGameOnlyBelowTwoClientsAndFromIdle) {
    struct Case {
        int clients;
        ActionState before;
        ActionState after;
        bool limitShown;
    } cases[] = {
        {0, ActionState::Idle, ActionState::Start, false},  {1, ActionState::Idle, ActionState::Start, false},
        {2, ActionState::Idle, ActionState::Idle, true},    {5, ActionState::Idle, ActionState::Idle, true},
        {1, ActionState::Start, ActionState::Start, false}, {0, ActionState::Done, ActionState::Done, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clients << " clients, " << c.before);
        runningClients = c.clients;
        state.session.playState = c.before;
        // The dialog keeps the boxes of earlier cases, so only the growth of the list says whether
        // this click showed one.
        const std::size_t boxesBefore = dialog.shown().size();
        clientCounts = 0;
        click(kPlay);
        EXPECT_EQ(clientCounts, 1);
        EXPECT_EQ(state.session.playState, c.after);
        ASSERT_EQ(dialog.shown().size(), boxesBefore + (c.limitShown ? 1 : 0));
        if (c.limitShown) {
            EXPECT_EQ(dialog.shown().back().buttons, DialogButtons::Ok);
        }
    }
}

TEST_F(MainScreenTest, PlayIsPressedOnceOnReleaseAndNotAtAllWhileDisabled) {
    // The press is spelled out frame by frame: hover, four frames with the button held, then
    // release. Nothing may happen while it is held, and the second frame after the release shows
    // that the press is not handled twice.
    draw(kPlay);
    for (int frame = 0; frame < 4; ++frame) screenFrame(screen(), kPlay, true);
    EXPECT_EQ(clientCounts, 0);
    EXPECT_EQ(state.session.playState, ActionState::Idle);
    draw(kPlay);
    draw(kPlay);
    EXPECT_EQ(clientCounts, 1);
    EXPECT_EQ(state.session.playState, ActionState::Start);

    // Back to Idle by hand, so that a wrongly accepted press would show as Start. The client count
    // staying at 1 proves that a disabled Play does not even ask for the number.
    state.session.playState = ActionState::Idle;
    state.progress.playEnabled = false;
    click(kPlay);
    EXPECT_EQ(clientCounts, 1);
    EXPECT_EQ(state.session.playState, ActionState::Idle);
    // The mouse rests on the button here, so this also checks that the disabled image wins over
    // the hover image.
    draw(kPlay);
    ASSERT_TRUE(drawn(ImageId::PlayDisabled));
    EXPECT_FLOAT_EQ(quadOf(ImageId::PlayDisabled)->min.x, 863);
    EXPECT_FALSE(drawn(ImageId::Play));
    EXPECT_FALSE(drawn(ImageId::PlayHover));
}

TEST_F(MainScreenTest, CheckFilesRestartsWithAFullCheckUnlessTheQuestionIsDeclined) {
    struct Case {
        const char* name;
        bool updateRunning;
        bool answer;
        bool asked;
        bool restarts;
    } cases[] = {
        {"idle", false, true, false, true},
        {"during a run, OK", true, true, true, true},
        {"during a run, Cancel", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.progress.updateRunActive = c.updateRunning;
        state.progress.statusKey = StatusKey::DownloadFiles;
        state.progress.checkMode = CheckMode::Check;
        state.progress.playEnabled = true;
        state.handshakes.fullCheckRequested = false;
        state.stops.cancelTransfers = false;
        state.handshakes.mainScreenShown = false;
        if (c.asked) dialog.queueAnswers({c.answer});
        const std::size_t boxesBefore = dialog.shown().size();
        click(kCheckFiles);
        const auto shown = dialog.shown();
        ASSERT_EQ(shown.size(), boxesBefore + (c.asked ? 1 : 0));
        if (c.asked) {
            EXPECT_EQ(shown.back().buttons, DialogButtons::OkCancel);
            // The answer is acted on at the next frame.
            EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadFiles);
            EXPECT_TRUE(frameBoxes.open());
            draw();
            EXPECT_FALSE(frameBoxes.open());
        }
        EXPECT_EQ(state.progress.statusKey, c.restarts ? StatusKey::CheckFiles : StatusKey::DownloadFiles);
        EXPECT_EQ(state.progress.checkMode, c.restarts ? CheckMode::FullCheck : CheckMode::Check);
        EXPECT_EQ(state.progress.playEnabled, !c.restarts);
        EXPECT_EQ(state.handshakes.fullCheckRequested, c.restarts);
        EXPECT_EQ(state.stops.cancelTransfers, c.restarts);
        EXPECT_EQ(state.handshakes.mainScreenShown, c.restarts);
        EXPECT_TRUE(performed.empty());
    }
}

TEST_F(MainScreenTest, WhileAQuestionIsOpenTheScreenKeepsDrawingAndReactsToNothing) {
    HeldDialog held;
    MessageBoxes heldBoxes{held, state.ui.language};
    JoinedThreads threads;
    FrameThreadBoxes asking{heldBoxes, threads.start()};
    actions.boxes = &asking;
    state.progress.updateRunActive = true;
    state.progress.statusKey = StatusKey::DownloadFiles;
    state.progress.total = 1000;
    state.progress.meter.set(100);

    click(kCheckFiles);
    ASSERT_TRUE(eventually([&] { return held.shownCount() == 1; }));
    EXPECT_EQ(held.last().buttons, DialogButtons::OkCancel);
    EXPECT_NE(held.lastThread(), std::this_thread::get_id());

    // The run goes on and every frame shows where it stands.
    for (std::uint64_t done : {200, 400, 600}) {
        state.progress.meter.set(done);
        draw();
        auto fill = quadOf(ImageId::ProgressFill);
        ASSERT_TRUE(fill.has_value());
        EXPECT_FLOAT_EQ(fill->max.x, 35 + 790.0f * static_cast<float>(done) / 1000.0f);
    }
    // Nothing reacts: no hover, no PLAY, no second question, no close.
    draw(kPlay);
    EXPECT_TRUE(drawn(ImageId::Play));
    EXPECT_FALSE(drawn(ImageId::PlayHover));
    click(kPlay);
    click(kCheckFiles);
    click(ImVec2(1086, 25));
    EXPECT_EQ(clientCounts, 0);
    EXPECT_EQ(state.session.playState, ActionState::Idle);
    EXPECT_EQ(held.shownCount(), 1U);
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadFiles);

    held.answer(true);
    ASSERT_TRUE(eventually([&] {
        draw();
        return state.progress.statusKey == StatusKey::CheckFiles;
    }));
    EXPECT_EQ(state.progress.checkMode, CheckMode::FullCheck);
    EXPECT_TRUE(state.handshakes.fullCheckRequested);
    EXPECT_FALSE(state.progress.playEnabled);
    // The screen answers the mouse again.
    state.progress.playEnabled = true;
    draw(kPlay);
    EXPECT_TRUE(drawn(ImageId::PlayHover));
}

// A link is opened only if it continues the website's base address with the news page and its id.
// The id is then percent-encoded as one value: "42&do=logout" becomes "42%26do%3Dlogout", so it
// cannot add a second parameter. A host that merely begins like the website does not match, and a
// file: website opens nothing even when the link fits it.
TEST_F(MainScreenTest, NewsLinksOpenOnlyNewsPagesOfTheWebsite) {
    struct Case {
        const char* website;
        const char* link;
        const char* opened;  // nullptr: nothing is opened
    } cases[] = {
        {"https://site.example", "https://site.example/news.php?id=42", "https://site.example/news.php?id=42"},
        {"http://127.0.0.1:8470", "http://127.0.0.1:8470/news.php?id=7", "http://127.0.0.1:8470/news.php?id=7"},
        {"https://site.example", "https://site.example/news.php?id=42&do=logout",
         "https://site.example/news.php?id=42%26do%3Dlogout"},
        {"https://site.example", "https://site.example/news.php?id=1#top", "https://site.example/news.php?id=1%23top"},
        {"https://site.example", "https://site.example/news.php?id=../../admin",
         "https://site.example/news.php?id=..%2F..%2Fadmin"},
        {"https://site.example", "https://site.example/news.php?id=1 --new-window",
         "https://site.example/news.php?id=1%20--new-window"},
        {"https://site.example", "https://site.example.evil.example/news.php?id=1", nullptr},
        {"https://site.example", "https://evil.example/news.php?id=1", nullptr},
        {"https://site.example", "javascript:alert(1)", nullptr},
        {"https://site.example", "file:///etc/passwd", nullptr},
        {"https://site.example", "", nullptr},
        {"file:///srv/site", "file:///srv/site/news.php?id=1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        state.endpoints.websiteBaseUrl.set(c.website);
        state.news.update([&](std::array<NewsEntry, 5>& news) {
            // The other entries get a title but no link, so an address that is opened can only
            // come from entry 2.
            for (std::size_t i = 0; i < news.size(); ++i) news[i] = {"Entry " + std::to_string(i), "[News]", "", false};
            news[2].link = c.link;
        });
        performed.clear();
        click(newsCentre(2));
        const std::vector<std::string> expected =
            c.opened ? std::vector<std::string>{std::string("url ") + c.opened} : std::vector<std::string>{};
        EXPECT_EQ(performed, expected);
    }
}

TEST_F(MainScreenTest, AFlagChangesTheLanguageAtOnceAndSavesIt) {
    state.ui.language = Language::English;
    click(flagCentre(Language::Russian));
    EXPECT_EQ(state.ui.language, Language::Russian);
    EXPECT_EQ(performed, std::vector<std::string>{"language"});
    // In the frame of the press the flags to its left still show the old choice.
    EXPECT_TRUE(drawn(ImageId::FlagEnOn));
    // The flags are drawn from left to right and the press is handled at the Russian one, so that
    // flag and those after it already use the new language.
    EXPECT_TRUE(drawn(ImageId::FlagRuOn));
    EXPECT_TRUE(drawn(ImageId::FlagCn));
    // One more frame draws the whole row with the new language.
    draw();
    EXPECT_TRUE(drawn(ImageId::FlagEn));
    EXPECT_FALSE(drawn(ImageId::FlagEnOn));

    click(flagCentre(Language::Russian));  // the current one: saved again, nothing else changes
    EXPECT_EQ(state.ui.language, Language::Russian);
    EXPECT_EQ(performed, (std::vector<std::string>{"language", "language"}));
}

TEST_F(MainScreenTest, ProgressBarFollowsTheMeterAndIsFullWhenFinished) {
    struct Case {
        StatusKey key;
        std::uint64_t done;
        float fill;
    } cases[] = {
        {StatusKey::DownloadFiles, 500, 395},
        {StatusKey::CheckFiles, 0, 0},
        {StatusKey::DownloadFinish, 0, 790},
        {StatusKey::CheckFinish, 120, 790},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        startProgressPhase(state, c.done, 1000);
        state.progress.statusKey = c.key;
        draw();
        auto fill = quadOf(ImageId::ProgressFill);
        ASSERT_TRUE(fill.has_value());
        EXPECT_FLOAT_EQ(fill->max.x, 35 + c.fill);
    }
}

TEST_F(MainScreenTest, BeforeTheFeedsAnswerTheScreenShowsNoStatusAndNoBadges) {
    // Empty statuses and news titles must not become the window's own ID,
    // which ImGui refuses (it aborts with its checks on).
    draw();
    // The three dot colours are looked for in both rows; FLT_MAX twice means that neither row has
    // a dot.
    for (ImU32 dot : {packedColor(46, 178, 27), packedColor(220, 40, 16), packedColor(199, 203, 18)})
        EXPECT_EQ(dotLeftEdges(dot), std::make_pair(FLT_MAX, FLT_MAX));
    EXPECT_FALSE(drawn(ImageId::NewsBadge));
    performed.clear();
    // An entry that is still empty must also ignore a click.
    click(newsCentre(0));
    EXPECT_TRUE(performed.empty());
}

TEST_F(MainScreenTest, ServerDotsAlignOnTheLongerPlayerCount) {
    const ImU32 green = packedColor(46, 178, 27);
    // Draws one frame with both servers online. In the returned pair, first belongs to the "New:"
    // server and second to the "Main:" server.
    auto dotsFor = [&](const char* newPlayers, const char* mainPlayers) {
        state.servers.second.status.set("Online:");
        state.servers.main.status.set("Online:");
        state.servers.second.players.set(newPlayers);
        state.servers.main.players.set(mainPlayers);
        draw();
        return dotLeftEdges(green);
    };
    const auto mainLonger = dotsFor("7", "1234");
    const auto newLonger = dotsFor("1234", "7");
    // This also proves that a dot was found. Without one, every edge would be FLT_MAX and the
    // equalities below would hold for nothing.
    EXPECT_LT(mainLonger.first, 427);
    EXPECT_FLOAT_EQ(mainLonger.first, mainLonger.second);
    EXPECT_FLOAT_EQ(newLonger.first, newLonger.second);
    // Swapping the counts must not move the dots: "1234" sets the place for both rows, whichever
    // server it belongs to.
    EXPECT_FLOAT_EQ(mainLonger.first, newLonger.first);

    // Same length: the "New:" server's count is the reference.
    ASSERT_NE(textWidth(launcherFonts().montserratMedium16, "11"), textWidth(launcherFonts().montserratMedium16, "88"));
    // Length means characters here, since "11" and "88" differ in width. In the second call "11"
    // is plainly the longer count, so equal edges show that the tie was also placed by "11".
    const auto tie = dotsFor("11", "88");
    const auto newReference = dotsFor("11", "1");
    EXPECT_FLOAT_EQ(tie.first, newReference.first);
    EXPECT_FLOAT_EQ(tie.second, newReference.second);
}

TEST_F(MainScreenTest, EveryLanguageLeavesTheStacksBalanced) {
    for (Language language : kLanguages) {
        // The three statuses give differently built lines: one without amounts, one with amounts
        // and one that also shows the speed.
        for (StatusKey key : {StatusKey::ConnectServer, StatusKey::UnpackingFiles, StatusKey::DownloadUpdate}) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", " << key);
            state.ui.language = language;
            state.progress.statusKey = key;
            draw();
            // A push without its pop in any language or status would leave an entry here after the
            // frame.
            EXPECT_EQ(GImGui->FontStack.Size, 0);
            EXPECT_EQ(GImGui->ColorStack.Size, 0);
            EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
            // Whatever the panel shows, the bar stays in place.
            auto track = quadOf(ImageId::ProgressTrack);
            ASSERT_TRUE(track.has_value());
            EXPECT_FLOAT_EQ(track->min.y, 515);
        }
    }
}
