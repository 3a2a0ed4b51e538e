#include "tests/ui/screen_fixture.h"
#include "ui/texts/field_placeholders.h"
#include "ui/texts/login_texts.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Exact comparison: layout positions are whole pixels. Shared with the
// settings window's tests.
bool operator==(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
// GoogleTest finds this overload by argument-dependent lookup and prints positions with it when a
// comparison fails.
void PrintTo(const ImVec2& v, std::ostream* out) { *out << "(" << v.x << ", " << v.y << ")"; }

// Text read back from the draw lists: every glyph quad is matched to its
// font and character by its place in the font atlas, and neighbouring glyphs
// of one font, colour and baseline are joined, with the spaces between them
// worked out from the gaps. Shared with the settings window's tests.
namespace {

// Both pointers lead into the font atlas, so they hold only until its fonts are rebuilt or
// destroyed.
struct DrawnGlyph {
    const ImFont* font;
    const ImFontGlyph* glyph;
    ImVec2 pen;  // where the glyph's cell starts
    ImU32 color;
};

struct DrawnRun {
    std::string text;  // without leading and trailing spaces
    const ImFont* font;
    ImVec2 pen;
    ImU32 color;
};

// Maps the top left atlas coordinates of the visible glyphs to font and character, then looks up
// the quads drawn with the font texture. The floats can be matched exactly because ImGui copies an
// unclipped glyph's U0 and V0 into its vertices unchanged. Glyphs come back in draw order, which
// drawnRuns relies on.
std::vector<DrawnGlyph> drawnGlyphs() {
    std::map<std::pair<float, float>, DrawnGlyph> byUv;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible) byUv[{glyph.U0, glyph.V0}] = {font, &glyph, ImVec2(), 0};

    std::vector<DrawnGlyph> glyphs;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.TextureId != ImGui::GetIO().Fonts->TexID) continue;
            // Indices count from the command's VtxOffset, so it is added to get a place in the
            // list's whole vertex buffer.
            auto index = [&](unsigned k) { return list->IdxBuffer[static_cast<int>(k)] + cmd.VtxOffset; };
            // A glyph is a quad written as (v, v+1, v+2, v, v+2, v+3) whose
            // corners have different texture coordinates.
            for (unsigned k = cmd.IdxOffset; k + 3 <= cmd.IdxOffset + cmd.ElemCount; k += 3) {
                // The walk goes by triangles, not by quads, because other shapes share the font
                // texture and can shift the glyphs off a multiple of six indices. A last single
                // triangle can't hold a quad.
                if (k + 6 > cmd.IdxOffset + cmd.ElemCount) continue;
                const unsigned v = index(k);
                if (index(k + 1) != v + 1 || index(k + 2) != v + 2 || index(k + 3) != v || index(k + 4) != v + 2 ||
                    index(k + 5) != v + 3)
                    continue;
                const ImDrawVert& topLeft = list->VtxBuffer[static_cast<int>(v)];
                const ImDrawVert& bottomRight = list->VtxBuffer[static_cast<int>(v + 2)];
                // Plain filled rectangles have the same index pattern, but all their corners point
                // at the atlas's one white pixel.
                if (topLeft.uv.x == bottomRight.uv.x) continue;
                auto found = byUv.find({topLeft.uv.x, topLeft.uv.y});
                if (found == byUv.end()) continue;
                DrawnGlyph g = found->second;
                // X0 and Y0 are the glyph's offset within its cell; without them letters of one
                // line share a baseline whatever their shape. A glyph with X0 = 1 drawn at x = 408
                // has its pen at 407. This holds for text drawn at the font's own size.
                g.pen = ImVec2(topLeft.pos.x - g.glyph->X0, topLeft.pos.y - g.glyph->Y0);
                g.color = topLeft.col;
                glyphs.push_back(g);
                // Together with the loop's own step this passes both triangles of the glyph.
                k += 3;
            }
        }
    }
    return glyphs;
}

float spaceAdvance(const ImFont* font) { return font->FindGlyphNoFallback(' ')->AdvanceX; }

// Joins a glyph to the last run when font, colour and baseline agree and the gap between them is a
// whole number of spaces from 0 to 4. Spaces leave no quad, so they are counted from the gap: with
// a space 5 pixels wide, a glyph starting 10 pixels after penEnd adds two. Any other gap, a
// negative one included, starts a new run, which keeps separate texts on one line apart.
std::vector<DrawnRun> drawnRuns() {
    std::vector<DrawnRun> runs;
    float penEnd = 0;
    for (const DrawnGlyph& g : drawnGlyphs()) {
        // -1 stands for a new run; 0 means the glyph follows the last one directly.
        int spaces = -1;
        if (!runs.empty() && runs.back().font == g.font && runs.back().color == g.color &&
            std::fabs(runs.back().pen.y - g.pen.y) < 0.01f) {
            const float gap = (g.pen.x - penEnd) / spaceAdvance(g.font);
            if (gap > -0.01f && gap < 4.01f && std::fabs(gap - std::round(gap)) < 0.01f)
                spaces = static_cast<int>(std::round(gap));
        }
        if (spaces < 0)
            runs.push_back({"", g.font, g.pen, g.color});
        else
            runs.back().text.append(static_cast<std::size_t>(spaces), ' ');
        // Four bytes for the longest UTF-8 form and one for the terminator.
        char utf8[5];
        runs.back().text += ImTextCharToUtf8(utf8, g.glyph->Codepoint);
        // The advance, not the quad's right edge, says where the next cell starts, so the next gap
        // is measured from here.
        penEnd = g.pen.x + g.glyph->AdvanceX;
    }
    return runs;
}

}  // namespace

// What a text looks like when drawn in a font: characters the font draws as
// nothing but spaces (shaping fillers, for one) leave no trace.
std::string visibleText(const std::string& text, const ImFont* font) {
    std::string visible;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        unsigned int c = 0;
        const int bytes = ImTextCharFromUtf8(&c, p, end);
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        // Spaces are kept because drawnRuns restores them. Characters the font lacks are kept too,
        // so that a search can't succeed as if they had never been in the text.
        if (c == ' ' || !glyph || glyph->Visible) visible.append(p, static_cast<std::size_t>(bytes));
        p += bytes;
    }
    return visible;
}

// Looks for the text as one whole run in this font and colour and returns where its first cell
// starts, or nothing. Runs have no outer spaces, so the text is trimmed for the search and its
// leading spaces are taken off the position again: two spaces of 5 pixels before a run at x = 417
// give 407.
std::optional<ImVec2> drawnTextAt(const std::string& text, const ImFont* font, ImU32 color) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    // A text of spaces alone becomes empty and matches no run, since a run holds at least one
    // glyph, so first is not used below when it is npos.
    const std::string trimmed =
        visibleText(first == std::string::npos ? "" : text.substr(first, last - first + 1), font);
    for (const DrawnRun& run : drawnRuns())
        if (run.text == trimmed && run.font == font && run.color == color)
            return ImVec2(run.pen.x - static_cast<float>(first) * spaceAdvance(font), run.pen.y);
    return std::nullopt;
}

// Needs no wording, so an empty result shows that no text at all was drawn in that colour.
std::vector<std::string> drawnTextsIn(ImU32 color) {
    std::vector<std::string> texts;
    for (const DrawnRun& run : drawnRuns())
        if (run.color == color) texts.push_back(run.text);
    return texts;
}

// Measured at the font's own size, with FLT_MAX and 0 turning off the width limit and wrapping.
float textWidth(const ImFont* font, const char* text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x;
}

// The first match in draw order wins when a texture is drawn more than once.
std::optional<ImRect> imageAt(const ImGuiFixture& fixture, ImTextureID texture) {
    for (const auto& quad : fixture.texturedQuads())
        if (quad.texture == texture) return ImRect(quad.min, quad.max);
    return std::nullopt;
}

namespace {

// The url actions expected below spell this address out, so a change here must be made there as
// well.
constexpr const char* kSite = "https://site.example";

const LoginTexts& texts(Language language) { return kLoginTexts[indexOf(language)]; }

struct LoginScreenTest : ScreenFixture {
    const LauncherFonts& fonts = launcherFonts();
    const LoginTexts& english = texts(Language::English);
    // Reads the state anew at each call, so a change made between two frames shows in the second.
    std::function<void()> draw = [this] { drawLoginScreen(state, actions); };

    void SetUp() override {
        // The base goes first because GetIO below needs the ImGui context that the fixture's SetUp
        // creates.
        ScreenFixture::SetUp();
        state.endpoints.websiteBaseUrl.set(kSite);
        // Ties Enter to slot 13 of KeysDown, the slot the Enter test presses; ImGui would not
        // recognise the key otherwise.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
    }
    std::optional<ImRect> image(ImageId id) { return imageAt(*this, launcherTexture(id)); }
    // Clicks a field, then types text into it.
    void type(ImVec2 field, const std::string& text) {
        // The click gives the field the focus. The characters queued after it are taken in by the
        // next frame, and each byte is fed as one character, so this suits ASCII text only.
        screenClick(draw, field);
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        screenFrame(draw);
    }
};

// These colours double as search keys: drawnTextAt compares them exactly, so a text in a slightly
// different shade counts as not drawn.
const ImU32 kFaint = packedColor(255, 255, 255, 128);
const ImU32 kErrorRed = packedColor(190, 87, 73);
const ImU32 kLinkTeal = packedColor(15, 192, 204);
const ImU32 kPlaceholder = packedColor(226, 229, 235, 63);
const ImU32 kFieldText = packedColor(218, 218, 218);

// The left margin a spacer of this width gives the item after it.
float after(float spacer) { return 25 + spacer + 8; }

TEST_F(LoginScreenTest, KeyItemsSitWhereTheLayoutPutsThem) {
    screenFrame(draw);
    auto background = image(ImageId::LoginBackground);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->Min, ImVec2(17, 3));
    EXPECT_EQ(background->Max, ImVec2(1130, 611));
    EXPECT_EQ(image(ImageId::Minimize)->Min, ImVec2(1027, 11));
    EXPECT_EQ(image(ImageId::Close)->Min, ImVec2(1069, 11));
    // Icons and placeholders are written as offsets from a shared corner for each field, x = 407
    // with y = 231 or 297, so the two rows lie 66 pixels apart.
    EXPECT_EQ(image(ImageId::IconLogin)->Min, ImVec2(407 + 4, 231 + 6));
    EXPECT_EQ(image(ImageId::IconPassword)->Min, ImVec2(407 + 4, 297 + 6));
    auto button = image(ImageId::LoginButton);
    ASSERT_TRUE(button);
    // The button covers x 471 to 662 and y 432 to 478, so the clicks at (560, 450) in later tests
    // fall inside it.
    EXPECT_EQ(button->Min, ImVec2(471, 432));
    EXPECT_EQ(button->Max, ImVec2(471 + 191, 432 + 46));

    EXPECT_EQ(drawnTextAt("Launcher v. 1.4.7", fonts.openSansLight17, packedColor(163, 164, 165)), ImVec2(836, 8));
    EXPECT_EQ(drawnTextAt(english.title, fonts.montserratMedium24, packedColor(255, 255, 255)), ImVec2(407, 158));
    // Placeholders at the text origin, the password one readable.
    EXPECT_EQ(drawnTextAt(kLoginPlaceholder, fonts.montserratMedium18, kPlaceholder), ImVec2(407 + 34, 231 + 7));
    EXPECT_EQ(drawnTextAt(kPasswordPlaceholder, fonts.montserratMedium18, kPlaceholder), ImVec2(407 + 34, 297 + 7));
}

TEST_F(LoginScreenTest, ErrorLineKeepsItsPlaceAndShowsOnlyOnError) {
    screenFrame(draw);
    EXPECT_TRUE(drawnTextsIn(kErrorRed).empty());
    // Taken before the error shows and compared afterwards, to catch an error line that pushes the
    // rows below it.
    auto rememberWithout = drawnTextAt(english.remember, fonts.montserratRegular15, kFaint);
    auto forgotWithout = drawnTextAt(english.forgot, fonts.montserratRegular15, kFaint);

    state.session.loginError = true;
    screenFrame(draw);
    // after(374) is 25 + 374 + 8 = 407, the same left edge as the title.
    EXPECT_EQ(drawnTextAt(english.error, fonts.montserratMedium15, kErrorRed), ImVec2(after(374), 357));
    // Two empty optionals compare equal, so without this check the comparisons below could pass
    // with nothing drawn.
    ASSERT_TRUE(rememberWithout && forgotWithout);
    EXPECT_EQ(drawnTextAt(english.remember, fonts.montserratRegular15, kFaint), rememberWithout);
    EXPECT_EQ(drawnTextAt(english.forgot, fonts.montserratRegular15, kFaint), forgotWithout);
    // Remember label beside its 16-pixel box.
    EXPECT_EQ(*rememberWithout, ImVec2(after(460) + 16 + 4 + 3, 387));
    EXPECT_EQ(*forgotWithout, ImVec2(after(430), 507));
}

TEST_F(LoginScreenTest, EditingEitherFieldPublishesItAndClearsTheError) {
    struct Case {
        const char* name;
        ImVec2 field;
        // A pointer to member lets one loop check both fields of the same Ui object.
        SharedText LauncherState::Ui::*text;
    } cases[] = {
        {"login", ImVec2(500, 245), &LauncherState::Ui::loginInput},
        {"password", ImVec2(500, 310), &LauncherState::Ui::passwordInput},
    };
    for (const auto& c : cases) {
        // Raised again for each field, since editing the one before has cleared it.
        state.session.loginError = true;
        type(c.field, "ab");
        EXPECT_EQ((state.ui.*c.text).get(), "ab") << c.name;
        EXPECT_FALSE(state.session.loginError) << c.name;
        // The frame that took the text may already have drawn the error, so its absence is checked
        // in a new one.
        screenFrame(draw);
        EXPECT_TRUE(drawnTextsIn(kErrorRed).empty()) << c.name;
    }
    // Typed text replaces the placeholder; the password shows spaced stars, 2 pixels lower.
    EXPECT_EQ(drawnTextAt("ab", fonts.montserratMedium18, kFieldText), ImVec2(407 + 34, 231 + 7));
    EXPECT_EQ(drawnTextAt("**", fonts.montserratMedium22Spaced, kFieldText), ImVec2(407 + 34, 297 + 7 + 2));
    EXPECT_FALSE(drawnTextAt(kPasswordPlaceholder, fonts.montserratMedium18, kPlaceholder));
}

TEST_F(LoginScreenTest, FieldsTakeOverWhatTheSignInThreadSet) {
    // A frame comes first so that the fields have been drawn once before the state changes behind
    // them.
    screenFrame(draw);
    state.ui.loginInput.set("player");
    state.ui.passwordInput.set("");
    screenFrame(draw);
    EXPECT_TRUE(drawnTextAt("player", fonts.montserratMedium18, kFieldText));
    // Clearing must come through like any other value; the returning placeholder shows that it
    // did.
    state.ui.loginInput.set("");
    screenFrame(draw);
    EXPECT_TRUE(drawnTextAt(kLoginPlaceholder, fonts.montserratMedium18, kPlaceholder));
}

TEST_F(LoginScreenTest, EnterInAFieldSignsInAsLogInDoes) {
    ImGui::GetIO().KeyMap[ImGuiKey_KeyPadEnter] = 14;
    auto pressEnter = [&](int key, const std::string& typedFirst = "") {
        for (char c : typedFirst) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        ImGui::GetIO().KeysDown[key] = true;
        screenFrame(draw);
        ImGui::GetIO().KeysDown[key] = false;
        screenFrame(draw);
    };
    // Nothing is being edited: Enter does nothing.
    screenFrame(draw);
    pressEnter(13);
    EXPECT_EQ(state.session.loginState, ActionState::Idle);

    struct Case {
        const char* name;
        ImVec2 field;
        int key;
    } cases[] = {
        {"Enter in the login field", ImVec2(500, 245), 13},
        {"Enter in the password field", ImVec2(500, 310), 13},
        {"the keypad's Enter", ImVec2(500, 245), 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.session.loginState = ActionState::Idle;
        state.ui.loginInput.set("");
        state.ui.passwordInput.set("");
        type(c.field, "pl");
        ASSERT_EQ(state.session.loginState, ActionState::Idle);
        // What was typed in the same frame is in the field before the request.
        pressEnter(c.key, "ay");
        EXPECT_EQ(state.session.loginState, ActionState::DoLogin);
        const bool login = c.field.y < 300;
        EXPECT_EQ((login ? state.ui.loginInput : state.ui.passwordInput).get(), "play");
        // The field let go: a second Enter asks nothing more.
        state.session.loginState = ActionState::Idle;
        pressEnter(c.key);
        EXPECT_EQ(state.session.loginState, ActionState::Idle);
    }
    EXPECT_TRUE(performed.empty());
}

TEST_F(LoginScreenTest, EveryButtonDoesItsOwnThing) {
    // The links' places depend on text widths, so they are read from a drawn frame instead of
    // being written down.
    screenFrame(draw);
    auto registration = drawnTextAt(english.registration, fonts.montserratMedium24, packedColor(180, 180, 180));
    auto reset = drawnTextAt(english.reset, fonts.montserratRegular15, kLinkTeal);
    ASSERT_TRUE(registration && reset);
    // Both the performed actions and the login state are compared for each row, so a link that
    // also signs in, or a sign-in that also opens a page, fails. The background row shows that a
    // click beside the buttons does nothing.
    struct Case {
        const char* name;
        ImVec2 at;
        std::vector<std::string> performed;
        ActionState loginState;
    } cases[] = {
        {"minimize", ImVec2(1040, 20), {"minimize"}, ActionState::Idle},
        {"close", ImVec2(1080, 20), {"close"}, ActionState::Idle},
        {"registration", *registration + ImVec2(10, 10), {"url https://site.example/?registration"}, ActionState::Idle},
        {"reset", *reset + ImVec2(10, 8), {"url https://site.example/?recovery"}, ActionState::Idle},
        {"log in", ImVec2(560, 450), {}, ActionState::DoLogin},
        {"background", ImVec2(200, 400), {}, ActionState::Idle},
    };
    for (const auto& c : cases) {
        performed.clear();
        state.session.loginState = ActionState::Idle;
        screenClick(draw, c.at);
        EXPECT_EQ(performed, c.performed) << c.name;
        EXPECT_EQ(state.session.loginState.load(), c.loginState) << c.name;
    }
}

TEST_F(LoginScreenTest, RememberBoxTogglesTheChoice) {
    ASSERT_TRUE(state.ui.rememberAccount);
    // The box starts at after(460) = 493 and is 16 pixels wide, so x = 501 is its middle.
    screenClick(draw, ImVec2(after(460) + 8, 395));
    EXPECT_FALSE(state.ui.rememberAccount);
    screenClick(draw, ImVec2(after(460) + 8, 395));
    EXPECT_TRUE(state.ui.rememberAccount);
}

// Each language's margins, as laid out; the texts are the catalogue's.
struct LoginLanguage {
    Language language;
    // Width of the spacer between the title and the registration link, without the 8 pixels on
    // either side of it.
    float titleGap;
    // This margin and the two below are spacer widths, turned into x positions by after().
    float errorMargin;
    float rememberMargin;
    float forgotMargin;
};

// Arabic has no row because it draws most of these texts as images; tests of its own cover it.
const LoginLanguage kLanguageLayouts[] = {
    {Language::English, 35, 374, 460, 430}, {Language::German, 35, 365, 480, 424},
    {Language::French, 35, 347, 460, 430},  {Language::Turkish, 35, 393, 480, 416},
    {Language::Russian, 20, 353, 460, 433}, {Language::Chinese, 35, 374, 484, 470},
};

TEST_F(LoginScreenTest, EachLanguageDrawsItsTextsInItsFontsAndPlaces) {
    for (const LoginLanguage& l : kLanguageLayouts) {
        SCOPED_TRACE(l.language);
        const LoginTexts& t = texts(l.language);
        const bool chinese = l.language == Language::Chinese;
        // A search in the wrong font finds nothing, so choosing the font here checks it together
        // with the text.
        ImFont* title = chinese ? fonts.simHei19 : fonts.montserratMedium24;
        ImFont* small = chinese ? fonts.simHei13 : fonts.montserratRegular15;
        ImFont* error = chinese ? fonts.simHei13 : fonts.montserratMedium15;
        ImFont* button = chinese ? fonts.simHei13 : fonts.montserratMedium20;
        ImFont* version = chinese ? fonts.simHei13 : fonts.openSansLight17;
        state.ui.language = l.language;
        // With the error on, a single frame holds all the texts looked for below.
        state.session.loginError = true;
        screenFrame(draw);

        EXPECT_TRUE(drawnTextAt("Launcher v. 1.4.7", version, packedColor(163, 164, 165)));
        EXPECT_EQ(drawnTextAt(t.title, title, packedColor(255, 255, 255)), ImVec2(407, 158));
        // The title's width varies with the language, so it is measured: a title 100 pixels wide
        // with a gap of 35 puts the link at 407 + 100 + 8 + 35 + 8 = 558.
        const float registrationX = 407 + textWidth(title, t.title) + 8 + l.titleGap + 8;
        EXPECT_EQ(drawnTextAt(t.registration, title, packedColor(180, 180, 180)), ImVec2(registrationX, 158));
        EXPECT_EQ(drawnTextAt(t.error, error, kErrorRed), ImVec2(after(l.errorMargin), 357));
        // For English this is 25 + 460 + 8 = 493 for the box, then 16 + 4 + 3 more for the label,
        // 516.
        EXPECT_EQ(drawnTextAt(t.remember, small, kFaint), ImVec2(after(l.rememberMargin) + 16 + 4 + 3, 387));
        EXPECT_TRUE(drawnTextAt(t.button, button, packedColor(255, 255, 255)));
        EXPECT_EQ(drawnTextAt(t.forgot, small, kFaint), ImVec2(after(l.forgotMargin), 507));
        EXPECT_TRUE(drawnTextAt(t.reset, small, kLinkTeal));
        // The placeholders stay English.
        EXPECT_TRUE(drawnTextAt(kLoginPlaceholder, fonts.montserratMedium18, kPlaceholder));
        EXPECT_TRUE(drawnTextAt(kPasswordPlaceholder, fonts.montserratMedium18, kPlaceholder));
        EXPECT_FALSE(image(ImageId::ArLoginTitle));
    }
}

TEST_F(LoginScreenTest, ChinesePasswordIsMaskedInSimHei) {
    state.ui.language = Language::Chinese;
    type(ImVec2(500, 310), "ab");
    // The font is the point here: in English the stars are drawn in montserratMedium22Spaced,
    // which this search would not match.
    EXPECT_TRUE(drawnTextAt("**", fonts.simHei15, kFieldText));
}

TEST_F(LoginScreenTest, EachLanguageResetLinkOpensTheRecoveryPage) {
    for (const LoginLanguage& l : kLanguageLayouts) {
        state.ui.language = l.language;
        screenFrame(draw);
        ImFont* font = l.language == Language::Chinese ? fonts.simHei13 : fonts.montserratRegular15;
        auto reset = drawnTextAt(texts(l.language).reset, font, kLinkTeal);
        ASSERT_TRUE(reset) << l.language;
        performed.clear();
        // The offset moves the click from the corner of the first cell into the text.
        screenClick(draw, *reset + ImVec2(6, 6));
        EXPECT_EQ(performed, std::vector<std::string>{"url https://site.example/?recovery"}) << l.language;
    }
}

TEST_F(LoginScreenTest, ArabicDrawsItsTextsAsImagesInTheirPlaces) {
    state.ui.language = Language::Arabic;
    screenFrame(draw);
    // Positions are sums along each row. The registration image starts at 419 + 119 + 8 + 69 + 8 =
    // 623, the x that the click test below starts from.
    struct Case {
        ImageId image;
        ImVec2 min, size;
    } cases[] = {
        {ImageId::ArLoginTitle, ImVec2(419, 158), ImVec2(119, 20)},
        {ImageId::ArRegistration, ImVec2(419 + 119 + 8 + 69 + 8, 158), ImVec2(58, 20)},
        {ImageId::ArRememberAccount, ImVec2(after(487) + 16 + 8, 391), ImVec2(62, 12)},
        // The remember text's 4-pixel drop moves the rows below it down as well.
        {ImageId::LoginButton, ImVec2(471, 432 + 4), ImVec2(191, 46)},
        {ImageId::ArResetPassword, ImVec2(after(424), 507 + 4), ImVec2(110, 13)},
        {ImageId::ArForgotPassword, ImVec2(after(424) + 110 + 8, 507 + 4), ImVec2(104, 12)},
    };
    for (const auto& c : cases) {
        auto drawn = image(c.image);
        ASSERT_TRUE(drawn) << static_cast<int>(c.image);
        EXPECT_EQ(drawn->Min, c.min) << static_cast<int>(c.image);
        EXPECT_EQ(drawn->GetSize(), c.size) << static_cast<int>(c.image);
    }
    EXPECT_FALSE(image(ImageId::ArLoginError));
    // The remember, forgot and reset texts use these two colours in other languages, so nothing
    // may be drawn both as image and as text.
    EXPECT_TRUE(drawnTextsIn(kFaint).empty());
    EXPECT_TRUE(drawnTextsIn(kLinkTeal).empty());
    EXPECT_TRUE(drawnTextAt(texts(Language::Arabic).button, fonts.montserratMedium20, packedColor(255, 255, 255)));

    state.session.loginError = true;
    screenFrame(draw);
    ASSERT_TRUE(image(ImageId::ArLoginError));
    EXPECT_EQ(image(ImageId::ArLoginError)->Min, ImVec2(after(384), 357));
    // The same place as in the table, which was checked without the error, so the error image
    // moves nothing below it.
    EXPECT_EQ(image(ImageId::ArRememberAccount)->Min, ImVec2(after(487) + 16 + 8, 391));
    EXPECT_TRUE(drawnTextsIn(kErrorRed).empty());
}

TEST_F(LoginScreenTest, ArabicImageLinksAndRememberText) {
    state.ui.language = Language::Arabic;
    // The remember image starts at 25 + 487 + 8 + 24 = 544 and is 62 pixels wide, so the click at
    // 574 lands on the picture, not the box, and must still toggle the choice.
    struct Case {
        const char* name;
        ImVec2 at;
        std::vector<std::string> performed;
        bool remember;
    } cases[] = {
        {"registration", ImVec2(623 + 20, 165), {"url https://site.example/?registration"}, true},
        {"reset opens the site itself", ImVec2(after(424) + 50, 516), {"url https://site.example"}, true},
        {"remember text", ImVec2(after(487) + 24 + 30, 396), {}, false},
        {"remember box", ImVec2(after(487) + 8, 395), {}, false},
    };
    for (const auto& c : cases) {
        performed.clear();
        // Set before each row, so a false afterwards comes from that row's click alone.
        state.ui.rememberAccount = true;
        screenClick(draw, c.at);
        EXPECT_EQ(performed, c.performed) << c.name;
        EXPECT_EQ(state.ui.rememberAccount, c.remember) << c.name;
    }
}

TEST_F(LoginScreenTest, EveryLanguageLeavesTheStacksBalanced) {
    for (Language language : kLanguages) {
        for (bool error : {false, true}) {
            state.ui.language = language;
            state.session.loginError = error;
            screenClick(draw, ImVec2(560, 450));  // hovered and pressed states too
            // A push without its pop in the branch of one language or of the error would leave an
            // entry on one of these stacks after the frame.
            EXPECT_EQ(GImGui->ColorStack.Size, 0) << language;
            EXPECT_EQ(GImGui->FontStack.Size, 0) << language;
            EXPECT_EQ(GImGui->StyleVarStack.Size, 0) << language;
        }
    }
}

}  // namespace
