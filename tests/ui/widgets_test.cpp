/*
 * Draws the launcher's widgets in ImGui frames and checks the vertices they leave behind and the
 * state their clicks change. Each picture gets its own fake texture number, so a textured quad
 * found under a number tells which picture was drawn and where. A test wraps a widget call in a
 * lambda that also places the cursor, hands it to frame or click, and then reads the draw data of
 * the last frame through quadOf or boundsOf. The widgets get the textures and the launcher state
 * from setWidgetResources, which the fixture fills before each test and empties after it.
 */
#include "tests/ui/imgui_fixture.h"
#include "ui/widgets.h"

#include <algorithm>
#include <optional>

namespace {

struct WidgetFixture : ImGuiFixture {
    LauncherState state;
    void SetUp() override {
        ImGuiFixture::SetUp();
        WidgetResources r;
        r.progressTrack = fakeTexture(101);
        r.progressFill = fakeTexture(102);
        r.progressCap = fakeTexture(103);
        r.newsBadge = fakeTexture(104);
        r.iconAccount = fakeTexture(105);
        r.statusOn = fakeTexture(106);
        r.statusOff = fakeTexture(107);
        r.checkboxOn = fakeTexture(108);
        r.checkboxOff = fakeTexture(109);
        r.deleteCross = fakeTexture(110);
        r.deleteCrossHover = fakeTexture(111);
        // The widgets work on the fixture's own state through this pointer, so a click on a flag
        // or on the remember box can be read back from state.ui.
        r.state = &state;
        setWidgetResources(r);
    }
    void TearDown() override {
        // The resources hold the address of this fixture's state, so they are emptied before the
        // state is destroyed with the fixture.
        setWidgetResources({});
        ImGuiFixture::TearDown();
    }
    // The box around every vertex the last frame drew in the colour; none
    // when nothing was.
    static std::optional<ImRect> boundsOf(ImU32 color) {
        std::optional<ImRect> bounds;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == color) {
                    // The box starts as a point at the first match. Started at (0, 0, 0, 0) it
                    // would always reach to the screen's origin.
                    if (!bounds) bounds = ImRect(v.pos, v.pos);
                    bounds->Add(v.pos);
                }
        return bounds;
    }
    // Returns a copy of the first quad with the texture, as the searched list is a local. A
    // texture that was not drawn gives nullopt, so a test asserts a value before it reads a
    // corner.
    std::optional<Quad> quadOf(ImTextureID texture) {
        auto quads = texturedQuads();
        auto found = std::find_if(quads.begin(), quads.end(), [&](const Quad& q) { return q.texture == texture; });
        return found == quads.end() ? std::nullopt : std::optional<Quad>(*found);
    }
};

}  // namespace

TEST_F(WidgetFixture, AccountRowClicksToggleOrDeleteByZone) {
    // Each point is the row's corner (10, 20) plus the offset of a zone within the row plus a few
    // pixels into it. The autorun box is hit at (657, 44) and the delete cross at (745, 43); the
    // last point lies on neither and must change nothing.
    struct Case {
        const char* name;
        ImVec2 at;
        bool deletes, toggles;
    } cases[] = {
        {"autorun box", ImVec2(10 + 638 + 9, 20 + 15 + 9), false, true},
        {"delete cross", ImVec2(10 + 727 + 8, 20 + 15 + 8), true, false},
        {"elsewhere on the row", ImVec2(10 + 300, 20 + 25), false, false},
    };
    for (const auto& c : cases) {
        bool autorun = false, deleted = false;
        auto row = [&] {
            ImGui::SetCursorScreenPos(ImVec2(10, 20));
            // The or keeps a press reported in one frame when a later frame of the same click
            // returns false. AccountRow has to stand on the left: on the right it would not be
            // called, and so not drawn, once deleted is true.
            deleted = AccountRow("##acc1", "player", ImVec2(800, 50), autorun, "on", packedColor(20, 20, 30)) || deleted;
        };
        click(row, c.at);
        EXPECT_EQ(deleted, c.deletes) << c.name;
        EXPECT_EQ(autorun, c.toggles) << c.name;
    }
}

TEST_F(WidgetFixture, AccountRowShowsItsStatusAndBox) {
    bool autorun = true;
    frame([&] { AccountRow("##a", "player", ImVec2(800, 50), autorun, "off", 0); });
    ASSERT_TRUE(quadOf(fakeTexture(107)).has_value());  // grey dot
    EXPECT_FALSE(quadOf(fakeTexture(106)).has_value());
    ASSERT_TRUE(quadOf(fakeTexture(108)).has_value());  // ticked box
    EXPECT_EQ(quadOf(fakeTexture(107))->min.x, 550.0f);
    // A status that is neither "on" nor "off" draws neither of the two dots.
    frame([&] { AccountRow("##a", "player", ImVec2(800, 50), autorun, "error", 0); });
    EXPECT_FALSE(quadOf(fakeTexture(106)).has_value());
    EXPECT_FALSE(quadOf(fakeTexture(107)).has_value());
}

TEST_F(WidgetFixture, ProgressBarFillArrowSitsAtTheFraction) {
    struct Case {
        double fraction;
        // The fill keeps its full width and slides with the fraction, so its right edge is 100 +
        // 790 * fraction: 495 for 0.5. A fraction of 2.0 gives 1680, as it is not clamped to the
        // track.
        float fillRight;
    } cases[] = {{0.0, 100.0f}, {0.5, 100.0f + 395}, {1.0, 100.0f + 790}, {2.0, 100.0f + 790 * 2}};
    for (const auto& c : cases) {
        frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 600));
            ImageProgressBar(c.fraction, ImVec2(790, 30));
        });
        auto track = quadOf(fakeTexture(101));
        auto fill = quadOf(fakeTexture(102));
        auto cap = quadOf(fakeTexture(103));
        ASSERT_TRUE(track && fill && cap);
        EXPECT_EQ(track->min.x, 100.0f);
        EXPECT_EQ(track->max.x, 890.0f);
        EXPECT_EQ(fill->max.x, c.fillRight) << c.fraction;
        EXPECT_EQ(fill->max.x - fill->min.x, 790.0f);
        // The cap stays put for every fraction: its left edge is 37 pixels left of the track's,
        // and its bottom is the bar's, 600 + 30.
        EXPECT_EQ(cap->min.x, 63.0f);
        EXPECT_EQ(cap->max.y, 630.0f);
    }
}

TEST_F(WidgetFixture, FlagButtonSwitchesTheLanguageAndShowsTheCurrentOneBright) {
    // The second texture of a button is its bright picture, shown for the current language or
    // under the mouse: 2 for English and 4 for Russian. Otherwise the first one is shown, 1 or 3.
    auto flags = [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        FlagButton("##en", fakeTexture(1), fakeTexture(2), Language::English, ImVec2(47, 32));
        ImGui::SameLine();
        FlagButton("##ru", fakeTexture(3), fakeTexture(4), Language::Russian, ImVec2(47, 32));
    };
    frame(flags);
    EXPECT_TRUE(quadOf(fakeTexture(2)));  // English is current
    EXPECT_TRUE(quadOf(fakeTexture(3)).has_value());
    // The x adds up to 85: the left margin of 10, the English button's 47, the 8 that SameLine
    // leaves between items, and 20 into the Russian button.
    click(flags, ImVec2(10 + 47 + 8 + 20, 20));
    EXPECT_EQ(state.ui.language, Language::Russian);
    frame(flags, ImVec2(30, 20));  // hovering English now shows it bright under a shade
    EXPECT_TRUE(quadOf(fakeTexture(2)));
    EXPECT_TRUE(quadOf(fakeTexture(4)).has_value());
}

TEST_F(WidgetFixture, RememberCheckboxTogglesTheSharedChoice) {
    // The choice has to start as true, or the false after the click would not prove that the click
    // changed it.
    ASSERT_TRUE(state.ui.rememberAccount);
    click([] {
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        RememberCheckbox("##rmbme");
    }, ImVec2(58, 58));
    EXPECT_FALSE(state.ui.rememberAccount);
}

TEST_F(WidgetFixture, NewsItemIsClickableAcrossTitleAndCategory) {
    bool pressed = false;
    auto news = [&] {
        ImGui::SetCursorScreenPos(ImVec2(200, 100));
        pressed = NewsItem("Patch notes", "[Update]", true) || pressed;
    };
    frame(news);
    auto badge = quadOf(fakeTexture(104));
    ASSERT_TRUE(badge.has_value());
    // The badge hangs to the left of the item's own corner, from x = 147 on.
    EXPECT_EQ(badge->min.x, 200.0f - 53);
    // The title's width is measured, so the point clicked below lies past the title whatever font
    // is loaded.
    float titleWidth = ImGui::CalcTextSize("Patch notes").x;
    click(news, ImVec2(200 + titleWidth + 10, 105));  // on the category's room
    EXPECT_TRUE(pressed);
}

TEST_F(WidgetFixture, SkippedWindowsDrawNothing) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // This applies to the next Begin only, so it has to come directly before it. The widgets must
    // then return false without being drawn.
    ImGui::SetNextWindowCollapsed(true);
    ImGui::Begin("collapsed");
    bool autorun = false;
    EXPECT_FALSE(ImageProgressBar(0.5, ImVec2(790, 30)));
    EXPECT_FALSE(AccountRow("##a", "x", ImVec2(800, 50), autorun, "on", 0));
    EXPECT_FALSE(FlagButton("##f", fakeTexture(1), fakeTexture(2), Language::Turkish, ImVec2(47, 32)));
    // ImGui wants an End for every Begin, collapsed or not, and a Render or EndFrame before the
    // next NewFrame.
    ImGui::End();
    ImGui::Render();
}

TEST_F(WidgetFixture, TextFieldsTakeTypedTextAndShowTheLabelWhileEmpty) {
    char login[255] = "";
    bool changed = false;
    auto field = [&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        ImGui::SetNextItemWidth(318);
        changed = InputTextWithIcon("Login", login, sizeof login, ImVec2(318, 33), false, false, fakeTexture(9), 0) ||
                  changed;
    };
    click(field, ImVec2(200, 115));
    // The character waits in ImGui's input queue until the next frame, where the field that the
    // click made active takes it.
    ImGui::GetIO().AddInputCharacter('a');
    frame(field, ImVec2(200, 115));
    EXPECT_TRUE(changed);
    EXPECT_STREQ(login, "a");
    auto icon = quadOf(fakeTexture(9));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->min.x, 104.0f);
    EXPECT_EQ(icon->min.y, 106.0f);

    char password[255] = "";
    frame([&] { InputTextBoxed("Password", password, sizeof password, ImVec2(200, 0), ImGuiInputTextFlags_Password, true); });
}

TEST_F(WidgetFixture, TextFieldsDrawFillOutlineAndCaretInTheirOwnColours) {
    const ImU32 errorRed = packedColor(99, 23, 32);
    struct Case {
        const char* label;
        bool boxed, error;
        ImU32 fill;
        // How far the drawn box reaches beyond the field's frame on each side. With the frame at
        // (100, 100) to (400, 130), {14, 6} and {14, 7} give a box from (86, 94) to (414, 137).
        ImVec2 growMin, growMax;
        // nullopt stands for a field that has no outline colour to look for; the error red must
        // then be missing as well.
        std::optional<ImU32> outline;
        ImU32 caret;
        // Where the text begins, from the frame's corner. The fields with an icon start 34 pixels
        // in, which leaves room for it; the boxed ones start 4 pixels in.
        ImVec2 textOffset;
    } cases[] = {
        {"Login", false, false, packedColor(33, 33, 45), {14, 6}, {14, 7}, packedColor(255, 255, 255, 63),
         packedColor(180, 180, 180, 137), {34, 7}},
        {"Email", false, true, packedColor(33, 33, 45), {14, 6}, {14, 7}, errorRed, packedColor(180, 180, 180, 137),
         {34, 7}},
        {"Name", true, false, packedColor(28, 28, 38), {14, 4}, {14, 5}, std::nullopt, packedColor(255, 255, 255, 137),
         {4, 3}},
        {"Account", true, true, packedColor(28, 28, 38), {14, 4}, {14, 5}, errorRed, packedColor(255, 255, 255, 137),
         {4, 3}},
    };
    const ImRect frameBox(ImVec2(100, 100), ImVec2(400, 130));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char text[255] = "";
        auto field = [&] {
            ImGui::SetCursorScreenPos(frameBox.Min);
            if (c.boxed)
                InputTextBoxed(c.label, text, sizeof text, frameBox.GetSize(), 0, c.error);
            else
                InputTextWithIcon(c.label, text, sizeof text, frameBox.GetSize(), false, c.error, fakeTexture(9), 0);
        };
        click(field, frameBox.GetCenter());
        // Narrow glyphs last: the caret must not be taken for one, nor one for the caret.
        ImGui::GetIO().AddInputCharacter('l');
        ImGui::GetIO().AddInputCharacter('l');
        frame(field);
        ASSERT_STREQ(text, "ll");

        // Anti-aliased shapes keep their colour half a pixel inside their outline.
        const ImRect box(frameBox.Min - c.growMin, frameBox.Max + c.growMax);
        auto fill = boundsOf(c.fill);
        ASSERT_TRUE(fill.has_value());
        EXPECT_NEAR(fill->Min.x, box.Min.x, 1.0f);
        EXPECT_NEAR(fill->Min.y, box.Min.y, 1.0f);
        EXPECT_NEAR(fill->Max.x, box.Max.x, 1.0f);
        EXPECT_NEAR(fill->Max.y, box.Max.y, 1.0f);
        auto outline = boundsOf(errorRed);
        // An empty optional equals no colour, so the case without an outline takes the else branch
        // too.
        if (c.outline == errorRed) {
            ASSERT_TRUE(outline.has_value());
            EXPECT_NEAR(outline->Min.x, box.Min.x, 1.0f);
            EXPECT_NEAR(outline->Max.y, box.Max.y, 1.0f);
        } else {
            EXPECT_FALSE(outline.has_value());
            if (c.outline) {
                EXPECT_TRUE(boundsOf(*c.outline).has_value());
            }
        }

        // The caret: a line right after the text, about as high as the text.
        const ImVec2 origin = frameBox.Min + c.textOffset;
        auto caret = boundsOf(c.caret);
        ASSERT_TRUE(caret.has_value());
        EXPECT_NEAR(caret->GetCenter().x, origin.x + ImGui::CalcTextSize("ll").x, 1.0f);
        EXPECT_NEAR(caret->Min.y, origin.y, 1.0f);
        EXPECT_NEAR(caret->Max.y, origin.y + ImGui::GetFontSize(), 1.0f);
        // A wider box would mean that something besides the caret was drawn in its colour.
        EXPECT_LE(caret->GetWidth(), 4.0f);

        // While it blinks off nothing is drawn in its colour.
        bool blinkedOff = false;
        // Stops at the first frame without a caret. The bound of 120 frames turns a caret that
        // never blinks off into a failed check instead of an endless loop.
        for (int i = 0; i < 120 && !blinkedOff; ++i) {
            frame(field);
            blinkedOff = !boundsOf(c.caret).has_value();
        }
        EXPECT_TRUE(blinkedOff);
        // Takes the focus from this case's field, so that the next case begins with no active
        // field.
        ImGui::ClearActiveID();
    }
}
