#include "account/saved_accounts.h"
#include "tests/ui/screen_fixture.h"
#include "ui/arabic_text.h"
#include "ui/texts/field_placeholders.h"
#include "ui/texts/settings_texts.h"

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Defined with the login screen's tests: text and images read back from the
// draw lists.
bool operator==(const ImVec2& a, const ImVec2& b);
// GoogleTest calls this to print a vector when a check fails. It and the comparison above must
// stay in the global namespace, where ImVec2 lives: GoogleTest finds them by argument-dependent
// lookup, which would miss them inside the anonymous namespace below.
void PrintTo(const ImVec2& v, std::ostream* out);
// Empty when no text matches in content, font and colour together, so a missing text and one in
// the wrong font look alike to a test.
std::optional<ImVec2> drawnTextAt(const std::string& text, const ImFont* font, ImU32 color);
std::vector<std::string> drawnTextsIn(ImU32 color);
float textWidth(const ImFont* font, const char* text);
std::optional<ImRect> imageAt(const ImGuiFixture& fixture, ImTextureID texture);

namespace {

// The password follows from the login ("alice" gets "alice-pass"), which keeps accounts distinct.
// The status "error" makes a row show "Login failed"; the default "off" does not.
UserAccount account(const std::string& login, bool autorun, const std::string& status = "off") {
    UserAccount a;
    a.login = login;
    a.password = login + "-pass";
    a.autorun = autorun;
    a.status = status;
    a.remember = true;
    return a;
}

std::vector<bool> autorunFlags(const std::vector<UserAccount>& list) {
    std::vector<bool> flags;
    for (const auto& a : list) flags.push_back(a.autorun);
    return flags;
}

std::vector<std::string> logins(const std::vector<UserAccount>& list) {
    std::vector<std::string> names;
    for (const auto& a : list) names.push_back(a.login);
    return names;
}

// Where the layout puts things: the accounts page starts at x 282 below
// the header; the rows' child window at (301, 268), rows 51 pixels apart.
constexpr float kPageX = 282;
constexpr float kRowsX = 301, kRowsY = 268, kRowStep = 51;
// Both helpers give a point inside the control, for clicking. For row 0 the box is at (301 + 638 +
// 9, 268 + 15 + 9) = (948, 292), and for row 1 it is 51 lower, at (948, 343). Rows count from 0 in
// list order, so deleting an account moves those after it up one row.
ImVec2 autorunBox(int row) { return ImVec2(kRowsX + 638 + 9, kRowsY + kRowStep * static_cast<float>(row) + 15 + 9); }
ImVec2 deleteCross(int row) { return ImVec2(kRowsX + 727 + 8, kRowsY + kRowStep * static_cast<float>(row) + 15 + 8); }
// Click points inside the buttons, here (933, 576) and (1047, 576); the 53 is also the half width
// used when the captions are centred.
const ImVec2 kCancel(880 + 53, 560 + 16), kOk(994 + 53, 560 + 16);

// kSelected and kButtonText hold the same colour as the rows' login texts, so colour alone does
// not tell these apart; the checks also name the text and font.
const ImU32 kSelected = packedColor(218, 218, 218);
const ImU32 kDim = packedColor(119, 142, 152);
const ImU32 kErrorRed = packedColor(190, 87, 73);
const ImU32 kButtonText = packedColor(218, 218, 218);
const ImU32 kPlaceholder = packedColor(79, 82, 90);

const SettingsTexts& texts(Language language) { return kSettingsTexts[indexOf(language)]; }

struct SettingsWindowTest : ScreenFixture {
    // Bound when the fixture is constructed, which is before SetUp loads the fonts; read font
    // pointers through it only after SetUp.
    const LauncherFonts& fonts = launcherFonts();
    const SettingsTexts& english = texts(Language::English);
    // Captures the fixture, not a copy of the state, so whatever a test changes between two frames
    // shows in the next one.
    std::function<void()> draw = [this] { drawSettingsWindow(state, actions); };

    void SetUp() override {
        // Must run first: it creates the ImGui context and the textures that the frame below draws
        // with.
        ScreenFixture::SetUp();
        state.ui.screen = Screen::Settings;
        // ImGui clips columns by the offsets of the frame before.
        screenFrame(draw);
    }
    void open(std::vector<UserAccount> accounts) {
        // The order matters: beginAccountEdit fills the working copy from the saved list, so the
        // list has to be set before it. Calling open() again replaces both lists and returns to
        // the settings screen, which lets table tests start each case afresh.
        state.accounts.saved.set(std::move(accounts));
        beginAccountEdit(state);
        state.ui.screen = Screen::Settings;
    }
    std::optional<ImRect> image(ImageId id) { return imageAt(*this, launcherTexture(id)); }
    void type(ImVec2 field, const std::string& text) {
        // The click gives the field the keyboard focus; without it the characters would go
        // nowhere. They wait in ImGui's input queue until the next frame hands them to the field,
        // hence the extra frame. Each char is sent as one character, so this suits ASCII text
        // only.
        screenClick(draw, field);
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        screenFrame(draw);
    }
};

TEST_F(SettingsWindowTest, KeyItemsSitWhereTheLayoutPutsThem) {
    open({account("alice", true), account("bob", false, "error")});
    screenFrame(draw);
    auto background = image(ImageId::SettingsBackground);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->Min, ImVec2(17, 3));
    EXPECT_EQ(background->Max, ImVec2(1130, 611));
    EXPECT_EQ(image(ImageId::Close)->Min, ImVec2(1069, 11));
    // Sidebar entries 54 high, overlapping by 4; their icons at (23, 17).
    EXPECT_EQ(image(ImageId::IconAccounts)->Min, ImVec2(17 + 23, 95 + 17));
    EXPECT_EQ(image(ImageId::IconGeneral)->Min, ImVec2(17 + 23, 149 + 17));
    EXPECT_EQ(image(ImageId::IconConnection)->Min, ImVec2(17 + 23, 203 + 17));
    EXPECT_EQ(image(ImageId::IconGameConfig)->Min, ImVec2(17 + 23, 257 + 17));

    // The sums follow the layout: the description is at (282 + 18 + 8, 49) = (308, 49). The 8
    // equals ImGui's default horizontal item spacing, and the 4 and 3 of the placeholder its
    // default frame padding, neither of which the fixture changes.
    EXPECT_EQ(drawnTextAt(english.description, fonts.montserratMedium18, kDim), ImVec2(kPageX + 18 + 8, 49));
    EXPECT_EQ(drawnTextAt(english.addTitle, fonts.montserratMedium18, kDim), ImVec2(kPageX + 38 + 8, 112));
    EXPECT_EQ(drawnTextAt(kLoginPlaceholder, fonts.montserratMedium18, kPlaceholder),
              ImVec2(kPageX + 44 + 8 + 4, 160 + 3));
}

// Below the add row, whose line is as high as its Add button.
TEST_F(SettingsWindowTest, RowsAndButtonsSitBelowTheAddRow) {
    open({account("alice", true), account("bob", false, "error")});
    screenFrame(draw);
    EXPECT_EQ(image(ImageId::IconAccount)->Min, ImVec2(kRowsX + 20, kRowsY + 15));
    // Rows: login text 50 pixels in, "Login failed" for the error status.
    EXPECT_EQ(drawnTextAt("alice", fonts.montserratMedium18, packedColor(218, 218, 218)),
              ImVec2(kRowsX + 50, kRowsY + 16));
    EXPECT_EQ(drawnTextAt("bob", fonts.montserratMedium18, packedColor(218, 218, 218)),
              ImVec2(kRowsX + 50, kRowsY + kRowStep + 16));
    EXPECT_TRUE(drawnTextAt("Login failed", fonts.montserratMedium18, kErrorRed));
    // The caption is centred on 53, half the button's width, and the offset is cut to a whole
    // pixel. A caption 51 wide would give 53 - 25.5 = 27.5, cut to 27, and so start at x 907.
    EXPECT_EQ(drawnTextAt(english.cancel, fonts.montserratMedium18, kButtonText),
              ImVec2(880 + std::trunc(53 - textWidth(fonts.montserratMedium18, english.cancel) / 2), 560 + 7));
    EXPECT_EQ(drawnTextAt(english.ok, fonts.montserratMedium18, kButtonText),
              ImVec2(994 + std::trunc(53 - textWidth(fonts.montserratMedium18, english.ok) / 2), 560 + 7));
}

TEST_F(SettingsWindowTest, HeaderAndSidebarButtons) {
    struct Case {
        const char* name;
        ImVec2 at;
        Screen screen;
        std::vector<std::string> performed;
    } cases[] = {
        {"close", ImVec2(1080, 20), Screen::Main, {}},
        {"accounts", ImVec2(140, 120), Screen::Settings, {}},
        {"general", ImVec2(140, 175), Screen::Settings, {}},
        {"connection", ImVec2(140, 230), Screen::Settings, {}},
        {"config tool", ImVec2(140, 285), Screen::Settings, {"config"}},
    };
    for (const auto& c : cases) {
        // Every case needs a fresh start, since the close case leaves the settings screen. Its
        // expected actions are empty because this cross only returns to the main screen; the
        // launcher's own close action must not fire.
        open({account("alice", true), account("bob", false)});
        performed.clear();
        screenClick(draw, c.at);
        EXPECT_EQ(state.ui.screen, c.screen) << c.name;
        EXPECT_EQ(performed, c.performed) << c.name;
        // None of them touches the working copy.
        EXPECT_EQ(logins(state.accounts.editing.get()), (std::vector<std::string>{"alice", "bob"})) << c.name;
        EXPECT_EQ(logins(state.accounts.saved.get()), (std::vector<std::string>{"alice", "bob"})) << c.name;
    }
}

TEST_F(SettingsWindowTest, AccountsEntryAlwaysShowsSelected) {
    // The mouse still rests on the General entry in the frame that is checked, so its dim colour
    // below holds even while hovered.
    screenClick(draw, ImVec2(140, 175));
    EXPECT_TRUE(drawnTextAt(english.accounts, fonts.montserratMedium18, kSelected));
    EXPECT_TRUE(drawnTextAt(english.general, fonts.montserratMedium18, kDim));
    EXPECT_TRUE(drawnTextAt(english.connection, fonts.montserratMedium18, kDim));
    EXPECT_TRUE(drawnTextAt(english.configTool, fonts.montserratMedium18, kDim));
}

TEST_F(SettingsWindowTest, CancelDropsTheEditsAndOkKeepsThem) {
    struct Case {
        const char* name;
        ImVec2 button;
        std::vector<std::string> saved;
        Screen screen;
        std::vector<std::string> performed;
    } cases[] = {
        {"cancel", kCancel, {"alice", "bob"}, Screen::Main, {}},
        {"ok", kOk, {"bob"}, Screen::Main, {"accounts"}},
    };
    for (const auto& c : cases) {
        open({account("alice", true), account("bob", false)});
        performed.clear();
        // The first cross removes alice from the working copy alone. Cancel then leaves the saved
        // list at alice and bob and triggers nothing, while OK stores just bob and asks once for
        // the accounts to be saved. Either way the working copy ends up empty and the main screen
        // follows.
        screenClick(draw, deleteCross(0));
        ASSERT_EQ(logins(state.accounts.editing.get()), std::vector<std::string>{"bob"}) << c.name;
        EXPECT_EQ(logins(state.accounts.saved.get()), (std::vector<std::string>{"alice", "bob"})) << c.name;
        screenClick(draw, c.button);
        EXPECT_EQ(logins(state.accounts.saved.get()), c.saved) << c.name;
        EXPECT_TRUE(state.accounts.editing.get().empty()) << c.name;
        EXPECT_EQ(state.ui.screen, c.screen) << c.name;
        EXPECT_EQ(performed, c.performed) << c.name;
    }
}

TEST_F(SettingsWindowTest, DeletingEveryAccountAndOkShowsTheLoginScreen) {
    open({account("alice", true), account("bob", true)});
    // Deleting from the bottom up leaves alice in row 0 for the second click. With nothing left to
    // play, OK leads to the login screen instead of the main one, and the emptied list is still
    // saved.
    screenClick(draw, deleteCross(1));
    screenClick(draw, deleteCross(0));
    EXPECT_TRUE(state.accounts.editing.get().empty());
    screenClick(draw, kOk);
    EXPECT_EQ(state.ui.screen, Screen::Login);
    EXPECT_TRUE(state.accounts.saved.get().empty());
    EXPECT_EQ(performed, std::vector<std::string>{"accounts"});
}

// Clearing the last mark among two accounts hands it to the other: {true, false} with row 0
// clicked becomes {false, true}. A lone account has no other to take the mark, so it stays marked,
// and an unmarked one gets its mark just from being drawn. Two unmarked accounts are left alone by
// drawing.
TEST_F(SettingsWindowTest, OneAccountStaysMarkedToPlay) {
    struct Case {
        const char* name;
        std::vector<bool> before;
        int clicked;  // -1: no click
        std::vector<bool> after;
    } cases[] = {
        {"clear one of two", {true, true}, 0, {false, true}},
        {"clear the second of two", {true, true}, 1, {true, false}},
        {"clear the only mark moves it to the other", {true, false}, 0, {false, true}},
        {"clear the only mark moves it back", {false, true}, 1, {true, false}},
        {"mark both", {true, false}, 1, {true, true}},
        {"single account cannot be cleared", {true}, 0, {true}},
        {"single unmarked account gets marked", {false}, -1, {true}},
        {"two unmarked accounts stay until one is clicked", {false, false}, -1, {false, false}},
    };
    for (const auto& c : cases) {
        std::vector<UserAccount> accounts;
        const char* names[] = {"alice", "bob"};
        for (std::size_t i = 0; i < c.before.size(); ++i) accounts.push_back(account(names[i], c.before[i]));
        open(accounts);
        if (c.clicked >= 0)
            screenClick(draw, autorunBox(c.clicked));
        else
            screenFrame(draw);
        EXPECT_EQ(autorunFlags(state.accounts.editing.get()), c.after) << c.name;
        EXPECT_EQ(autorunFlags(state.accounts.saved.get()), c.before) << c.name;  // until OK
    }
}

TEST_F(SettingsWindowTest, AddButtonPostsTheRequest) {
    screenFrame(draw);
    auto add = drawnTextAt(english.add, fonts.montserratMedium18, kButtonText);
    ASSERT_TRUE(add);
    // The button is found by its caption in the frame just drawn; a few pixels in from the
    // caption's corner is still inside it. The click only sets a state for the sign-in to pick up,
    // so the screen stays and no action is recorded.
    screenClick(draw, *add + ImVec2(5, 5));
    EXPECT_EQ(state.session.addAccountState, ActionState::DoLogin);
    EXPECT_EQ(state.ui.screen, Screen::Settings);
    EXPECT_TRUE(performed.empty());
}

TEST_F(SettingsWindowTest, EnterInAnAddFieldAddsAsTheButtonDoes) {
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
    auto pressEnter = [&] {
        ImGui::GetIO().KeysDown[13] = true;
        screenFrame(draw);
        ImGui::GetIO().KeysDown[13] = false;
        screenFrame(draw);
    };
    pressEnter();
    EXPECT_EQ(state.session.addAccountState, ActionState::Idle);
    screenFrame(draw);
    auto password = drawnTextAt(kPasswordPlaceholder, fonts.montserratMedium18, kPlaceholder);
    ASSERT_TRUE(password);
    for (ImVec2 field : {ImVec2(kPageX + 52 + 60, 170), *password + ImVec2(5, 5)}) {
        state.session.addAccountState = ActionState::Idle;
        type(field, "x");
        ASSERT_EQ(state.session.addAccountState, ActionState::Idle);
        pressEnter();
        EXPECT_EQ(state.session.addAccountState, ActionState::DoLogin);
        EXPECT_EQ(state.ui.screen, Screen::Settings);
    }
    EXPECT_EQ(state.ui.addLoginInput.get(), "x");
    EXPECT_EQ(state.ui.addPasswordInput.get(), "x");
    EXPECT_TRUE(performed.empty());
}

TEST_F(SettingsWindowTest, ErrorShowsBesideTheTitleUntilAFieldIsEdited) {
    screenFrame(draw);
    EXPECT_TRUE(drawnTextsIn(kErrorRed).empty());
    // Looked up before any typing, because the placeholder is gone once the field holds text, and
    // the position is needed for the second case.
    auto password = drawnTextAt(kPasswordPlaceholder, fonts.montserratMedium18, kPlaceholder);
    ASSERT_TRUE(password);
    struct Case {
        const char* name;
        ImVec2 field;
        // Points at the member of the UI state that the field writes to, so one loop can check
        // both. Each field is typed into once, from empty, which is why "ab" is the full expected
        // text.
        SharedText LauncherState::Ui::*text;
    } cases[] = {
        {"login", ImVec2(kPageX + 52 + 60, 170), &LauncherState::Ui::addLoginInput},
        {"password", *password + ImVec2(60, 7), &LauncherState::Ui::addPasswordInput},
    };
    for (const auto& c : cases) {
        state.session.addAccountError = true;
        screenFrame(draw);
        // Left to right: page, indent, spacing, title, spacing, the English margin of 449,
        // spacing. That makes 793 plus the title's width.
        const float errorX = kPageX + 38 + 8 + textWidth(fonts.montserratMedium18, english.addTitle) + 8 + 449 + 8;
        EXPECT_EQ(drawnTextAt(english.error, fonts.openSansRegular17, kErrorRed), ImVec2(errorX, 112)) << c.name;
        type(c.field, "ab");
        EXPECT_EQ((state.ui.*c.text).get(), "ab") << c.name;
        EXPECT_FALSE(state.session.addAccountError) << c.name;
        screenFrame(draw);  // the error text is drawn above the fields
        EXPECT_TRUE(drawnTextsIn(kErrorRed).empty()) << c.name;
    }
    // The password typed in the second case appears as one star per character, and typing alone
    // has not started a sign-in.
    EXPECT_TRUE(drawnTextAt("**", fonts.montserratMedium18, packedColor(218, 218, 218)));
    EXPECT_EQ(state.session.addAccountState, ActionState::Idle);
}

TEST_F(SettingsWindowTest, FieldsTakeOverWhatTheSignInThreadEmptied) {
    type(ImVec2(kPageX + 52 + 60, 170), "carol");
    ASSERT_EQ(state.ui.addLoginInput.get(), "carol");
    // While a field is active, ImGui edits its own copy of the text and would not take over the
    // outside change below. Clicking an empty spot ends the editing first.
    screenClick(draw, ImVec2(600, 600));  // the field lets go
    state.ui.addLoginInput.set("");
    screenFrame(draw);
    EXPECT_TRUE(drawnTextAt(kLoginPlaceholder, fonts.montserratMedium18, kPlaceholder));
    EXPECT_FALSE(drawnTextAt("carol", fonts.montserratMedium18, packedColor(218, 218, 218)));
}

// Each language's error margin, as laid out; the texts are the catalogue's.
struct SettingsLanguage {
    Language language;
    // Pixels between title and error, on top of the title's width and the spacing on both sides.
    // German's 305 puts the error at 649 plus the title's width.
    float errorMargin;
};

// Arabic is left out because its title, description and error are images; it has a test of its own
// further down.
const SettingsLanguage kLanguageLayouts[] = {
    {Language::English, 449}, {Language::German, 305},  {Language::French, 261},
    {Language::Turkish, 478}, {Language::Russian, 410}, {Language::Chinese, 449},
};

TEST_F(SettingsWindowTest, EachLanguageDrawsItsTextsInItsFontsAndPlaces) {
    for (const SettingsLanguage& l : kLanguageLayouts) {
        SCOPED_TRACE(l.language);
        const SettingsTexts& t = texts(l.language);
        const bool chinese = l.language == Language::Chinese;
        // Chinese uses one font for both roles, while the other languages here draw the error in a
        // different font from the rest.
        ImFont* text = chinese ? fonts.simHei15 : fonts.montserratMedium18;
        ImFont* error = chinese ? fonts.simHei15 : fonts.openSansRegular17;
        state.ui.language = l.language;
        state.session.addAccountError = true;
        screenFrame(draw);

        EXPECT_TRUE(drawnTextAt(t.accounts, text, kSelected));
        for (const char* entry : {t.general, t.connection, t.configTool})
            EXPECT_TRUE(drawnTextAt(entry, text, kDim)) << entry;
        EXPECT_EQ(drawnTextAt(t.description, text, kDim), ImVec2(kPageX + 18 + 8, 49));
        EXPECT_EQ(drawnTextAt(t.addTitle, text, kDim), ImVec2(kPageX + 38 + 8, 112));
        const float errorX = kPageX + 38 + 8 + textWidth(text, t.addTitle) + 8 + l.errorMargin + 8;
        // Asserted first, since the next line reads through the optional and would be undefined if
        // the text were missing.
        ASSERT_TRUE(drawnTextAt(t.error, error, kErrorRed));
        EXPECT_EQ(drawnTextAt(t.error, error, kErrorRed)->x, errorX);
        for (const char* button : {t.add, t.cancel, t.ok})
            EXPECT_TRUE(drawnTextAt(button, text, kButtonText)) << button;
        // The placeholders are not translated: their text and font stay the same in every
        // language, Chinese included.
        EXPECT_TRUE(drawnTextAt(kLoginPlaceholder, fonts.montserratMedium18, kPlaceholder));
        EXPECT_TRUE(drawnTextAt(kPasswordPlaceholder, fonts.montserratMedium18, kPlaceholder));
        const bool russian = l.language == Language::Russian;
        // Exactly one of the two backgrounds may be drawn, so both are checked for each language.
        EXPECT_EQ(image(ImageId::SettingsBackgroundRu).has_value(), russian);
        EXPECT_EQ(image(ImageId::SettingsBackground).has_value(), !russian);
        EXPECT_FALSE(image(ImageId::ArAddAccount));
    }
}

TEST_F(SettingsWindowTest, ChineseHeaderAndPasswordUseSimHei) {
    state.ui.language = Language::Chinese;
    screenFrame(draw);
    // The placeholder is drawn in Montserrat even here; only the typed stars switch to SimHei, so
    // the two checks name different fonts.
    auto password = drawnTextAt(kPasswordPlaceholder, fonts.montserratMedium18, kPlaceholder);
    ASSERT_TRUE(password);
    type(*password + ImVec2(60, 7), "ab");
    EXPECT_TRUE(drawnTextAt("**", fonts.simHei15, packedColor(218, 218, 218)));
}

TEST_F(SettingsWindowTest, ArabicShapesItsTextsAndDrawsThePageTextsAsImages) {
    state.ui.language = Language::Arabic;
    state.session.addAccountError = true;
    screenFrame(draw);
    ImFont* lateef = fonts.lateefSemiBold22;
    const SettingsTexts& arabic = texts(Language::Arabic);
    // Arabic has to be looked up in its visual form, since that is what reaches the draw list;
    // searching for the catalogue's own text would find nothing.
    EXPECT_TRUE(drawnTextAt(visualArabic(arabic.accounts), lateef, kSelected));
    EXPECT_TRUE(drawnTextAt(visualArabic(arabic.general), lateef, kDim));
    EXPECT_TRUE(drawnTextAt(visualArabic(arabic.connection), lateef, kDim));
    // The exception in the sidebar: this entry is drawn unshaped and in the Montserrat font.
    EXPECT_TRUE(drawnTextAt(arabic.configTool, fonts.montserratMedium18, kDim));
    for (const char* button : {arabic.add, arabic.cancel, arabic.ok})
        EXPECT_TRUE(drawnTextAt(visualArabic(button), lateef, kButtonText)) << button;
    // Shaping changed them: what is drawn is not the logical text.
    EXPECT_NE(visualArabic(arabic.connection), arabic.connection);

    // The images take the places the texts have in other languages. The error's x is 282 + 38 + 8
    // + 89 + 8 + 430 + 8 = 863, where 89 is the width of the title image and 430 the Arabic
    // margin.
    struct Case {
        ImageId image;
        ImVec2 min, size;
    } cases[] = {
        {ImageId::ArSaveAccountsHint, ImVec2(kPageX + 18 + 8, 49), ImVec2(293, 17)},
        {ImageId::ArAddAccount, ImVec2(kPageX + 38 + 8, 112), ImVec2(89, 14)},
        {ImageId::ArAddAccountError, ImVec2(kPageX + 38 + 8 + 89 + 8 + 430 + 8, 112), ImVec2(213, 12)},
    };
    for (const auto& c : cases) {
        auto drawn = image(c.image);
        ASSERT_TRUE(drawn) << static_cast<int>(c.image);
        EXPECT_EQ(drawn->Min, c.min) << static_cast<int>(c.image);
        EXPECT_EQ(drawn->GetSize(), c.size) << static_cast<int>(c.image);
    }
    // The error is on, yet no red text may appear, because the image replaces it rather than
    // joining it.
    EXPECT_TRUE(drawnTextsIn(kErrorRed).empty());

    state.session.addAccountError = false;
    screenFrame(draw);
    EXPECT_FALSE(image(ImageId::ArAddAccountError));
}

TEST_F(SettingsWindowTest, ArabicButtonsKeepTheirActions) {
    state.ui.language = Language::Arabic;
    struct Case {
        const char* name;
        ImVec2 at;
        Screen screen;
        std::vector<std::string> performed;
    } cases[] = {
        {"cancel", kCancel, Screen::Main, {}},
        {"ok", kOk, Screen::Main, {"accounts"}},
        {"config tool", ImVec2(140, 285), Screen::Settings, {"config"}},
    };
    for (const auto& c : cases) {
        // Only the account list and the screen are reset here; the language set above stays Arabic
        // for each case. One account is enough, as OK needs a non-empty list to reach the main
        // screen.
        open({account("alice", true)});
        performed.clear();
        screenClick(draw, c.at);
        EXPECT_EQ(state.ui.screen, c.screen) << c.name;
        EXPECT_EQ(performed, c.performed) << c.name;
    }
}

TEST_F(SettingsWindowTest, EveryLanguageLeavesTheStacksBalanced) {
    for (Language language : kLanguages) {
        for (bool error : {false, true}) {
            // The second account's error status takes the drawing through the "Login failed"
            // branch as well, while the inner loop switches the add error on and off. Together
            // they cover the branches that may push colours or fonts of their own.
            open({account("alice", true), account("bob", false, "error")});
            state.ui.language = language;
            state.session.addAccountError = error;
            screenClick(draw, ImVec2(140, 175));  // hovered and pressed states too
            // Read after the frame has ended, when each push must have met its pop. A leftover
            // entry would carry a colour, font or style into whatever is drawn next, so a new
            // early return or branch in the window must pop what it pushed.
            EXPECT_EQ(GImGui->ColorStack.Size, 0) << language;
            EXPECT_EQ(GImGui->FontStack.Size, 0) << language;
            EXPECT_EQ(GImGui->StyleVarStack.Size, 0) << language;
            EXPECT_EQ(GImGui->CurrentWindowStack.Size, 0) << language;
        }
    }
}

}  // namespace
