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
constexpr const char* kDoneText = "12.50 MB";
constexpr const char* kTotalText = "100.00 MB";
constexpr const char* kSpeedText = "(8.00 Mbps)";
constexpr const char* kPercentText = "12.5%";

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

// What a counted row knows: a total, a speed.
struct Known {
    bool total = true, speed = true;
};
constexpr Known kAllKnown{};
constexpr Known kEveryKnown[] = {{true, true}, {true, false}, {false, true}, {false, false}};

std::vector<Expected> expectedLine(Language language, int row, Known known = kAllKnown) {
    const LauncherFonts& f = launcherFonts();
    const ProgressTexts& w = kProgressTexts[indexOf(language)];
    const bool arabic = language == Language::Arabic;
    ImFont* wordFont = arabic ? f.lateefSemiBold22 : language == Language::Chinese ? f.simHei15 : f.montserratMedium16;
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
    // Without a total, neither it, the word before it nor the percentage;
    // without a speed, no speed.
    std::vector<Expected> line;
    auto add = [&](const Expected& item, bool shown = true) {
        if (shown) line.push_back(item);
    };
    const char* status = row == 6   ? w.checkingFiles
                         : row == 7 ? w.downloadingFiles
                         : row == 8 ? w.unpackingFiles
                                    : w.downloadingUpdate;
    const char* separator = row == 8 ? w.unpackSeparator : w.separator;
    const bool speedRow = row == 7 || row == 9;
    if (arabic) {
        add(speed, speedRow && known.speed);
        add(total, known.total);
        add(word(separator), known.total);
        add(done);
        add(word(status));
    } else {
        add(word(status));
        add(done);
        add(word(separator), known.total);
        add(total, known.total);
        add(speed, speedRow && known.speed);
    }
    add(percent, known.total);
    return line;
}

// Starts a phase on state that the process-wide sampler shows with these
// tests' amounts and speed (nothing when the speed is not known yet). It is
// read at time points far ahead of the clock, so the panel's own readings
// (at the real time) come too early to refresh what was set here.
void primeSampler(LauncherState& state, std::uint64_t done, std::uint64_t total, Known known = kAllKnown) {
    static ProgressSampler::Clock::time_point at = ProgressSampler::Clock::now() + std::chrono::hours(24);
    at += std::chrono::hours(1);
    ProgressSampler& sampler = progressSampler();
    if (!known.total) total = 0;
    if (!known.speed) {
        startProgressPhase(state, done, total);
        sampler.sample(state, at);
        return;
    }
    startProgressPhase(state, done - kSpeed / 2, total);
    sampler.sample(state, at);
    state.progress.meter.set(done);
    sampler.sample(state, at + ProgressSampler::kRefresh);
}

std::vector<std::string> textsOf(const std::vector<DrawnText>& drawn) {
    std::vector<std::string> texts;
    for (const DrawnText& text : drawn) texts.push_back(text.text);
    return texts;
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
            ImGui::Dummy(ImVec2(10, 100));
            ImGui::Dummy(ImVec2(53, 53));
            ImGui::SameLine(48);
            drawProgressPanel(state);
            cursorAfter = ImGui::GetCursorScreenPos();
        });
        fontStack = GImGui->FontStack.Size;
        colorStack = GImGui->ColorStack.Size;
    }
    void setCounters(Known known = kAllKnown) {
        primeSampler(state, kDone, kTotal, known);
        state.progress.meter.set(2 * kDone);  // newer than the sample: must not show yet
    }
};

}  // namespace

// In every language, each status key's line, and in the counted rows each
// variant of what is known: with and without a total, with and without a speed.
TEST_F(ProgressPanelTest, EveryLanguageShowsItsLineForEveryStatusKey) {
    for (Language language : kLanguages) {
        for (int row = 0; row < 10; ++row) {
            for (Known known : kEveryKnown) {
                if (row < 6 && (!known.total || !known.speed)) continue;
                SCOPED_TRACE(testing::Message()
                             << "language " << language << ", " << kKeys[static_cast<std::size_t>(row)] << ", total "
                             << known.total << ", speed " << known.speed);
                setCounters(known);
                drawPanel(language, kKeys[static_cast<std::size_t>(row)]);
                const std::vector<Expected> expected = expectedLine(language, row, known);
                const std::vector<DrawnText> drawn = drawnTexts();
                ASSERT_EQ(drawn.size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    SCOPED_TRACE(testing::Message() << "item " << i);
                    EXPECT_EQ(drawn[i].text, expected[i].text);
                    EXPECT_EQ(drawn[i].font, expected[i].font);
                    EXPECT_EQ(drawn[i].color, expected[i].color);
                    if (expected[i].atRight) {
                        EXPECT_FLOAT_EQ(drawn[i].endX, kRightEdge);
                    } else if (i == 0) {
                        EXPECT_FLOAT_EQ(drawn[i].penX, kLineLeft);
                    } else {
                        EXPECT_FLOAT_EQ(drawn[i].penX, drawn[i - 1].endX + 8);  // SameLine, default spacing
                    }
                }
                EXPECT_EQ(fontStack, 0);
                EXPECT_EQ(colorStack, 0);
                // Whatever the line, the progress bar below it stays in place.
                EXPECT_FLOAT_EQ(cursorAfter.y, kLineTop + 53 + 4);
                EXPECT_FLOAT_EQ(cursorAfter.x, -5);
            }
        }
    }
}

TEST_F(ProgressPanelTest, ArabicWordsSitFivePixelsAboveTheDigitsInCountedRows) {
    for (int row = 0; row < 10; ++row) {
        for (Known known : kEveryKnown) {
            SCOPED_TRACE(testing::Message() << kKeys[static_cast<std::size_t>(row)] << ", total " << known.total
                                            << ", speed " << known.speed);
            setCounters(known);
            drawPanel(Language::Arabic, kKeys[static_cast<std::size_t>(row)]);
            for (const DrawnText& text : drawnTexts()) {
                const bool arabicWord = text.font == launcherFonts().lateefSemiBold22;
                // Outside the counted rows the whole line is lifted.
                const float expectedY = arabicWord || row < 6 ? kLineTop - 5 : kLineTop;
                EXPECT_FLOAT_EQ(text.penY, expectedY) << text.text;
            }
        }
    }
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

// The file list arriving before its size is known: what has arrived, and
// neither "out of 0.00 B" nor "0.0%".
TEST_F(ProgressPanelTest, WithoutATotalOnlyTheAmountDoneIsShown) {
    const ProgressTexts& english = kProgressTexts[indexOf(Language::English)];
    startProgressPhase(state, 4160, 0);
    drawPanel(Language::English, StatusKey::CheckFiles);
    EXPECT_EQ(textsOf(drawnTexts()), (std::vector<std::string>{english.checkingFiles, "4.06 KB"}));
    startProgressPhase(state, 0, 0);
    drawPanel(Language::English, StatusKey::DownloadUpdate);
    EXPECT_EQ(textsOf(drawnTexts()), (std::vector<std::string>{english.downloadingUpdate, "0.00 B"}));
}

// The check ended at its total; the download that follows resumes 797.34 KB
// of 19.09 MB. Its first frame shows those and their percentage, and no
// speed, as nothing of it was measured yet.
TEST_F(ProgressPanelTest, AtTheStartOfAPhaseAmountsAndPercentageAgreeAndNoSpeedIsShown) {
    const ProgressTexts& english = kProgressTexts[indexOf(Language::English)];
    startProgressPhase(state, 0, 8 * 1024 * 1024);
    state.progress.meter.set(8 * 1024 * 1024);
    drawPanel(Language::English, StatusKey::CheckFiles);
    EXPECT_EQ(drawnTexts().back().text, "100.0%");
    startProgressPhase(state, 816476, 20017316);
    drawPanel(Language::English, StatusKey::DownloadFiles);
    EXPECT_EQ(textsOf(drawnTexts()),
              (std::vector<std::string>{english.downloadingFiles, "797.34 KB", english.separator, "19.09 MB", "4.0%"}));
    // A delta of 490 KB that follows a check which ended at 11 bytes.
    startProgressPhase(state, 11, 5000);
    drawPanel(Language::English, StatusKey::CheckFiles);
    startProgressPhase(state, 0, 501760);
    drawPanel(Language::English, StatusKey::DownloadFiles);
    EXPECT_EQ(textsOf(drawnTexts()),
              (std::vector<std::string>{english.downloadingFiles, "0.00 B", english.separator, "490.00 KB", "0.0%"}));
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
