/*
 * Checks the progress line in every language and status by reading the drawn text back from the
 * frame's vertices. The fixture draws the panel alone on a prepared line and records where it
 * leaves the cursor and ImGui's stacks. drawnTexts turns the glyph quads into runs of text, which
 * are compared in drawing order with the list from expectedLine. The amounts and the speed come
 * from a process-wide sampler, so it has to be primed before a frame whose figures are checked.
 */
#include "core/progress_sampler.h"
#include "tests/ui/screen_fixture.h"
#include "ui/arabic_text.h"
#include "ui/texts/progress_texts.h"

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Texts as the player sees them: read back from the glyph quads of the last
// frame, each run in one font and colour, blanks restored from the gaps.
struct DrawnText {
    ImFont* font = nullptr;
    ImU32 color = 0;
    std::string text;
    // The pen position is the origin of the run's first glyph, before the glyph's own offset. endX
    // is where the next glyph would start, and it moves on with each one.
    float penX = 0, penY = 0, endX = 0;
};

// Covers code points up to U+FFFF, in at most three bytes. U+0416, for example, takes the two-byte
// branch: 0x416 >> 6 is 0x10 and gives 0xD0, the low six bits are 0x16 and give 0x96.
void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::vector<DrawnText> drawnTexts() {
    struct Glyph {
        ImFont* font;
        const ImFontGlyph* glyph;
    };
    // A glyph is recognised by its rectangle in the font atlas. The floats can be compared exactly
    // because ImGui copies them unchanged into the vertices. Glyphs without ink, such as the
    // blank, have no quad and are left out.
    std::map<std::array<float, 4>, Glyph> byUv;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) byUv.emplace(std::array<float, 4>{g.U0, g.V0, g.U1, g.V1}, Glyph{font, &g});

    std::vector<DrawnText> runs;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        // Other shapes in the list need not use four vertices, so the search moves on by one
        // vertex until a glyph's corners match. Vertex k is the top left corner and k + 2 the
        // bottom right.
        for (int k = 0; k + 3 < v.Size; ++k) {
            auto found = byUv.find({v[k].uv.x, v[k].uv.y, v[k + 2].uv.x, v[k + 2].uv.y});
            if (found == byUv.end()) continue;
            const ImFontGlyph& g = *found->second.glyph;
            ImFont* font = found->second.font;
            // Taking off the glyph's offset gives the pen position, which is the same height for
            // all glyphs of a line. This needs text drawn at the font's own size.
            const float penX = v[k].pos.x - g.X0, penY = v[k].pos.y - g.Y0;
            bool joined = false;
            if (!runs.empty() && runs.back().font == font && runs.back().color == v[k].col &&
                std::fabs(runs.back().penY - penY) < 0.5f) {
                const float gap = penX - runs.back().endX;
                const float blank = font->FindGlyphNoFallback(' ')->AdvanceX;
                const float blanks = std::round(gap / blank);
                // A glyph joins the run if the gap is a whole number of blanks, zero included.
                // With a blank 4.25 wide, a gap of 8.5 is two blanks, while the item spacing of 8
                // is half a pixel off and starts a new run. A step to the left also starts one.
                if (gap > -0.01f && std::fabs(gap - blanks * blank) < 0.01f) {
                    runs.back().text.append(static_cast<std::size_t>(blanks), ' ');
                    joined = true;
                }
            }
            if (!joined) runs.push_back({font, v[k].col, "", penX, penY, 0});
            appendUtf8(runs.back().text, g.Codepoint);
            runs.back().endX = penX + g.AdvanceX;
            // Together with the loop's own step this skips the four vertices of the glyph.
            k += 3;
        }
    }
    return runs;
}

// The status key of each row.
const std::array<StatusKey, 10> kKeys = {StatusKey::UpdateNotNeed, StatusKey::UpdateFinish,  StatusKey::DownloadFinish,
                                         StatusKey::CheckFinish,   StatusKey::ConnectServer, StatusKey::CheckUpdate,
                                         StatusKey::CheckFiles,    StatusKey::DownloadFiles, StatusKey::UnpackingFiles,
                                         StatusKey::DownloadUpdate};

// The counters every counted row shows in these tests.
constexpr std::uint64_t kDone = 13107200, kTotal = 104857600, kSpeed = 1000000;
// 13107200 / 1048576 = 12.5, so amounts are counted in units of 1024.
constexpr const char* kDoneText = "12.50 MB";
constexpr const char* kTotalText = "100.00 MB";
// The speed is shown in bits and in units of 1000: 1000000 bytes per second are 8000000 bits.
constexpr const char* kSpeedText = "(8.00 Mbps)";
constexpr const char* kPercentText = "45.3%";

const ImU32 kWordColor = packedColor(190, 190, 190, 128);
const ImU32 kAmountColor = packedColor(190, 190, 190, 204);
const ImU32 kWhite = packedColor(255, 255, 255, 255);  // TextAlignedRight draws white
const ImU32 kRed = packedColor(255, 0, 0, 255);

// Arabic in the order and forms it is drawn in, without the zero-width
// no-break space that shaping leaves behind a lam-alef ligature (it has no
// ink, so the read-back cannot see it).
std::string visibleArabic(const char* logical) {
    std::string visual = visualArabic(logical);
    for (std::size_t at; (at = visual.find("\xEF\xBB\xBF")) != std::string::npos;) visual.erase(at, 3);
    return visual;
}

struct Expected {
    std::string text;
    ImFont* font;
    ImU32 color;
    // The item ends at the panel's right edge instead of following the item before it.
    bool atRight;
};

// Lists the items in the order they are drawn, which is also the order drawnTexts returns. Rows 0
// to 5 show no amounts; rows 6 to 9 do, and the last of them falls into default.
std::vector<Expected> expectedLine(Language language, int row) {
    const LauncherFonts& f = launcherFonts();
    const ProgressTexts& w = kProgressTexts[indexOf(language)];
    const bool arabic = language == Language::Arabic;
    ImFont* wordFont = arabic ? f.lateefSemiBold22 : language == Language::Chinese ? f.simHei15 : f.montserratMedium16;
    // Arabic and Chinese use their word font here too, while the percentage keeps the semi-bold
    // font in every language.
    ImFont* offlineFont = arabic || language == Language::Chinese ? wordFont : f.montserratSemiBold16;
    auto word = [&](const char* text) {
        return Expected{arabic ? visibleArabic(text) : text, wordFont, kWordColor, false};
    };
    const Expected done{kDoneText, f.montserratMedium16, kAmountColor, false};
    const Expected total{kTotalText, f.montserratMedium16, kAmountColor, false};
    const Expected speed{kSpeedText, f.montserratMedium16, kWordColor, false};
    const Expected percent{kPercentText, f.montserratSemiBold16, kWhite, true};
    const Expected full{"100%", f.montserratSemiBold16, kWhite, true};
    const Expected offline{arabic ? visibleArabic(w.offline) : w.offline, offlineFont, kRed, true};
    switch (row) {
        case 0:
            return {word(w.updateNotNeeded)};
        case 1:
            return {word(w.updateFinished)};
        case 2:
            return {word(w.downloadFinished), full};
        case 3:
            return {word(w.checkFinished), full};
        case 4:
            return {word(w.connecting), offline};
        case 5:
            return {word(w.checkingUpdate)};
        default:
            break;
    }
    // Arabic reads from right to left but is drawn from left to right, so the sentence is listed
    // backwards, with the amount done after the total. The percentage stays last, since it stands
    // at the right edge in every language.
    if (arabic) {
        switch (row) {
            case 6:
                return {total, word(w.separator), done, word(w.checkingFiles), percent};
            case 7:
                return {speed, total, word(w.separator), done, word(w.downloadingFiles), percent};
            case 8:
                return {total, word(w.unpackSeparator), done, word(w.unpackingFiles), percent};
            default:
                return {speed, total, word(w.separator), done, word(w.downloadingUpdate), percent};
        }
    }
    switch (row) {
        case 6:
            return {word(w.checkingFiles), done, word(w.separator), total, percent};
        case 7:
            return {word(w.downloadingFiles), done, word(w.separator), total, speed, percent};
        // Unpacking has a separator of its own and shows no speed.
        case 8:
            return {word(w.unpackingFiles), done, word(w.unpackSeparator), total, percent};
        default:
            return {word(w.downloadingUpdate), done, word(w.separator), total, speed, percent};
    }
}

// Puts the process-wide sampler at a known amount and speed. It is driven
// with time points far ahead of the clock, so the panel's own calls (at the
// real time) only return what was set here.
void primeSampler(TransferMeter& meter, std::uint64_t done, std::uint64_t bytesPerSecond) {
    // Static, so that every call is an hour later than the one before and the sampler never sees
    // time run backwards between tests.
    static ProgressSampler::Clock::time_point at = ProgressSampler::Clock::now() + std::chrono::hours(24);
    at += std::chrono::hours(1);
    ProgressSampler& sampler = progressSampler();
    // The sampler outlives each test, so whatever an earlier one left in it is cleared first.
    sampler.resetSpeedWindow();
    sampler.resetLastSeen();
    sampler.resetBytesSinceSample();
    sampler.sampleSpeed(at);  // starts an empty measurement
    // This amount is sampled within a measurement lasting exactly one second, so it equals the
    // bytes per second.
    meter.set(bytesPerSecond);
    sampler.sampleDone(meter, at);
    sampler.sampleSpeed(at + std::chrono::seconds(1));
    // The amount done is set only after the speed has been taken, so it has no part in it.
    meter.set(done);
    sampler.sampleDone(meter, at + std::chrono::seconds(2));
}

// The panel on its line as the main screen prepares it: a 53-pixel spacer,
// then SameLine with offset 48. The window stands at (-5, -5).
constexpr float kLineTop = 99, kLineLeft = 43, kRightEdge = 813 - 5;

struct ProgressPanelTest : ScreenFixture {
    ImVec2 cursorAfter;
    // These stay at -1 until drawPanel has run, so a check without a drawn frame cannot pass as an
    // empty stack.
    int fontStack = -1, colorStack = -1;

    void drawPanel(Language language, StatusKey key) {
        state.ui.language = language;
        state.progress.statusKey = key;
        screenFrame([&] {
            // The line's place follows from these items: the top is -5 + 100 + 4 for the item
            // spacing = 99, the left is -5 + 48 = 43. The 53-pixel spacer sets the line's height,
            // so the next line starts at 99 + 53 + 4 = 156.
            ImGui::Dummy(ImVec2(10, 100));
            ImGui::Dummy(ImVec2(53, 53));
            ImGui::SameLine(48);
            drawProgressPanel(state);
            // Read inside the frame, while the window is still the current one.
            cursorAfter = ImGui::GetCursorScreenPos();
        });
        fontStack = GImGui->FontStack.Size;
        colorStack = GImGui->ColorStack.Size;
    }
    void setCounters() {
        state.progress.total = kTotal;
        // Chosen to disagree with the amounts, which would give 12.5%, so the expected 45.3% can
        // only come from this value.
        state.progress.permille = 453;
        primeSampler(state.progress.meter, kDone, kSpeed);
        state.progress.meter.set(2 * kDone);  // newer than the sample: must not show yet
    }
};

}  // namespace

TEST_F(ProgressPanelTest, EveryLanguageShowsItsLineForEveryStatusKey) {
    for (Language language : kLanguages) {
        for (int row = 0; row < 10; ++row) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", " << kKeys[static_cast<std::size_t>(row)]);
            setCounters();
            drawPanel(language, kKeys[static_cast<std::size_t>(row)]);
            const std::vector<Expected> expected = expectedLine(language, row);
            const std::vector<DrawnText> drawn = drawnTexts();
            // Ends the test on a different count, since the loop below uses the same index in both
            // lists.
            ASSERT_EQ(drawn.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "item " << i);
                EXPECT_EQ(drawn[i].text, expected[i].text);
                EXPECT_EQ(drawn[i].font, expected[i].font);
                EXPECT_EQ(drawn[i].color, expected[i].color);
                // Items at the right edge are checked by where they end, since their start depends
                // on the width of the text. For a finished status the word starts at 43 and "100%"
                // ends at 808.
                if (expected[i].atRight) {
                    EXPECT_FLOAT_EQ(drawn[i].endX, kRightEdge);
                } else if (i == 0) {
                    EXPECT_FLOAT_EQ(drawn[i].penX, kLineLeft);
                } else {
                    EXPECT_FLOAT_EQ(drawn[i].penX, drawn[i - 1].endX + 8);  // SameLine, default spacing
                }
            }
            // Both sizes are taken after the frame, so an early return in the panel that skipped a
            // pop would show here.
            EXPECT_EQ(fontStack, 0);
            EXPECT_EQ(colorStack, 0);
            // Whatever the line, the progress bar below it stays in place.
            EXPECT_FLOAT_EQ(cursorAfter.y, kLineTop + 53 + 4);
            EXPECT_FLOAT_EQ(cursorAfter.x, -5);
        }
    }
}

TEST_F(ProgressPanelTest, ArabicWordsSitFivePixelsAboveTheDigitsInCountedRows) {
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(kKeys[static_cast<std::size_t>(row)]);
        setCounters();
        drawPanel(Language::Arabic, kKeys[static_cast<std::size_t>(row)]);
        for (const DrawnText& text : drawnTexts()) {
            // The font tells words from digits: only Arabic words use this one. In row 7 the words
            // stand at 94 and the amounts at 99, while in row 2 even the "100%" stands at 94.
            const bool arabicWord = text.font == launcherFonts().lateefSemiBold22;
            // Outside the counted rows the whole line is lifted.
            const float expectedY = arabicWord || row < 6 ? kLineTop - 5 : kLineTop;
            EXPECT_FLOAT_EQ(text.penY, expectedY) << text.text;
        }
    }
    // The lift belongs to Arabic alone; in these languages every item stays at the line's top.
    for (Language language : {Language::English, Language::Turkish, Language::Russian, Language::Chinese}) {
        setCounters();
        drawPanel(language, StatusKey::DownloadFiles);
        for (const DrawnText& text : drawnTexts()) EXPECT_FLOAT_EQ(text.penY, kLineTop) << text.text;
    }
}

// A word that is not exactly a key never becomes one (see the state words
// test); a value outside either set draws nothing.
TEST_F(ProgressPanelTest, UnknownKeyOrLanguageDrawsNothing) {
    struct Case {
        Language language;
        StatusKey key;
    } cases[] = {
        {Language::English, static_cast<StatusKey>(kStatusKeys.size())},
        {Language::Arabic, static_cast<StatusKey>(255)},
        {static_cast<Language>(7), StatusKey::CheckFiles},
        {static_cast<Language>(-1), StatusKey::CheckFinish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << numberOf(c.language) << " " << static_cast<int>(c.key));
        drawPanel(c.language, c.key);
        EXPECT_TRUE(drawnTexts().empty());
        // The cursor has not moved from the start of the panel's line, so no item was submitted,
        // not even an empty one.
        EXPECT_FLOAT_EQ(cursorAfter.x, kLineLeft);
        EXPECT_FLOAT_EQ(cursorAfter.y, kLineTop);
    }
}

TEST_F(ProgressPanelTest, NoTotalShowsZeroAmountsAndPercent) {
    state.progress.total = 0;
    state.progress.permille = 0;
    // Zeroes the sampler as well, because amounts primed by another test would otherwise still be
    // shown.
    primeSampler(state.progress.meter, 0, 0);
    drawPanel(Language::English, StatusKey::DownloadUpdate);
    std::vector<std::string> texts;
    for (const DrawnText& text : drawnTexts()) texts.push_back(text.text);
    const ProgressTexts& english = kProgressTexts[indexOf(Language::English)];
    // A total of zero must not break the percentage, and the amounts still appear as plain bytes
    // with two decimals.
    EXPECT_EQ(texts, (std::vector<std::string>{english.downloadingUpdate, "0.00 B", english.separator, "0.00 B",
                                               "(0.00 bps)", "0.0%"}));
}

TEST_F(ProgressPanelTest, FinishedRowsShowFullWhateverTheCounters) {
    for (StatusKey key : {StatusKey::DownloadFinish, StatusKey::CheckFinish}) {
        // In a row with amounts this value would read 12.0%; the finished rows ignore it and show
        // a fixed text without decimals.
        state.progress.permille = 120;
        drawPanel(Language::English, key);
        const auto drawn = drawnTexts();
        ASSERT_EQ(drawn.size(), 2u) << key;
        EXPECT_EQ(drawn[1].text, "100%") << key;
    }
}
