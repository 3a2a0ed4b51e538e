// The line above the main screen's progress bar: what the launcher is doing,
// in the player's language, with amounts, speed and percentage.
#include "core/progress_sampler.h"
#include "ui/arabic_text.h"
#include "ui/launcher_assets.h"
#include "ui/screens.h"
#include "ui/texts/progress_texts.h"
#include "ui/widgets.h"

#include <array>
#include <string>
#include <vector>

namespace {

// Measured from the window's left edge, as SameLine takes it.
constexpr float kPercentRightEdge = 813.0f;
constexpr int kRowCount = 10;

// The status key of each row; index = row.
constexpr std::array<StatusKey, kRowCount> kRowKeys = {
    StatusKey::UpdateNotNeed,  StatusKey::UpdateFinish,   StatusKey::DownloadFinish, StatusKey::CheckFinish,
    StatusKey::ConnectServer,  StatusKey::CheckUpdate,    StatusKey::CheckFiles,     StatusKey::DownloadFiles,
    StatusKey::UnpackingFiles, StatusKey::DownloadUpdate,
};

// Source says where an item's text comes from in each frame; the style below only decides colour
// and alignment.
enum class Source { Fixed, Done, Total, Speed, Percent };
enum class Style { Word, Amount, Percent, Offline };
using FontSlot = ImFont* LauncherFonts::*;

// Holds no finished text for amounts, only the recipe for it, so that one stored line serves every
// frame.
struct Item {
    Source source = Source::Fixed;
    Style style = Style::Word;
    // A member pointer instead of a font, so lines can be composed without any font at hand;
    // drawItem looks it up when drawing.
    FontSlot font = &LauncherFonts::montserratMedium16;
    const char* text = "";  // for Source::Fixed, as stored (logical order)
    // composeLine fills these by position, so a field added in between would shift the values in
    // each of its lists.
    bool atRight = false;   // ends at kPercentRightEdge
    bool shaped = false;    // Arabic: shaped and reordered before drawing
    float liftBefore = 0.0f, liftAfter = 0.0f;
};

struct Line {
    float liftAtStart = 0.0f, liftAtEnd = 0.0f;
    std::vector<Item> items;
};

// Fonts and direction of one language's panel.
struct Variant {
    // A reference, and the items keep the pointers found in it, so the texts must outlive the
    // stored lines.
    const ProgressTexts& texts;
    FontSlot wordFont;
    FontSlot offlineFont;
    bool rightToLeft;
};

// Builds the line for one row of kRowKeys. The cases follow that table by number: row 4 is
// ConnectServer, row 7 DownloadFiles. A new status needs an entry in both places, and rows from 6
// on count as rows with amounts.
Line composeLine(const Variant& v, int row) {
    const FontSlot amountFont = &LauncherFonts::montserratMedium16;
    const FontSlot percentFont = &LauncherFonts::montserratSemiBold16;
    // Words alone take the language's font and, for Arabic, the shaping; digits keep the Latin
    // fonts in every language.
    auto word = [&](const char* text) {
        return Item{Source::Fixed, Style::Word, v.wordFont, text, false, v.rightToLeft, 0, 0};
    };
    const Item done{Source::Done, Style::Amount, amountFont, "", false, false, 0, 0};
    const Item total{Source::Total, Style::Amount, amountFont, "", false, false, 0, 0};
    const Item speed{Source::Speed, Style::Word, amountFont, "", false, false, 0, 0};
    const Item percent{Source::Percent, Style::Percent, percentFont, "", true, false, 0, 0};
    const Item full{Source::Fixed, Style::Percent, percentFont, "100%", true, false, 0, 0};
    const ProgressTexts& t = v.texts;
    const Item offline{Source::Fixed, Style::Offline, v.offlineFont, t.offline, true, v.rightToLeft, 0, 0};
    const Item separator = word(t.separator);

    Line line;
    switch (row) {
        case 0:
            line.items = {word(t.updateNotNeeded)};
            break;
        case 1:
            line.items = {word(t.updateFinished)};
            break;
        case 2:
            line.items = {word(t.downloadFinished), full};
            break;
        case 3:
            line.items = {word(t.checkFinished), full};
            break;
        case 4:
            line.items = {word(t.connecting), offline};
            break;
        case 5:
            line.items = {word(t.checkingUpdate)};
            break;
        case 6:
            line.items = {word(t.checkingFiles), done, separator, total, percent};
            break;
        case 7:
            line.items = {word(t.downloadingFiles), done, separator, total, speed, percent};
            break;
        case 8:
            line.items = {word(t.unpackingFiles), done, word(t.unpackSeparator), total, percent};
            break;
        case 9:
            line.items = {word(t.downloadingUpdate), done, separator, total, speed, percent};
            break;
        default:
            break;
    }
    if (!v.rightToLeft) return line;

    // Right to left: the counted rows read from the speed or the total on the
    // left to the status word on the right. The taller Arabic words sit 5
    // pixels above the Latin digits so that both share a baseline. SameLine
    // returns to the previous item's height, so each item moves by the
    // difference to its predecessor: two digit items in a row (speed, then
    // total) stay level instead of drifting down.
    line.liftAtStart = -5.0f;
    line.liftAtEnd = 5.0f;
    if (row >= 6) {
        // Turns round all but the last item, which is the percentage and stays at the right edge.
        // Row 7 changes from word, done, separator, total, speed, percent to speed, total,
        // separator, done, word, percent.
        std::vector<Item> reversed(line.items.rbegin() + 1, line.items.rend());
        reversed.push_back(line.items.back());
        // Starts from the lift of the whole line. For row 7 the moves are 5, 0, -5, 5, -5 and 5:
        // speed and total share a level, and each change between digits and Arabic words moves by
        // 5.
        float previous = line.liftAtStart;
        for (Item& item : reversed) {
            const float level = item.shaped ? -5.0f : 0.0f;
            item.liftBefore = level - previous;
            previous = level;
        }
        // The percentage stands at level 0, so this -5 cancels the 5 of liftAtEnd and the rows
        // below keep their place.
        reversed.back().liftAfter = -5.0f;
        line.items = std::move(reversed);
    }
    return line;
}

Variant variantOf(Language language, const ProgressTexts& texts) {
    if (language == Language::Arabic)
        return {texts, &LauncherFonts::lateefSemiBold22, &LauncherFonts::lateefSemiBold22, true};
    if (language == Language::Chinese) return {texts, &LauncherFonts::simHei15, &LauncherFonts::simHei15, false};
    return {texts, &LauncherFonts::montserratMedium16, &LauncherFonts::montserratSemiBold16, false};
}

const Line* lineFor(Language language, StatusKey key) {
    // Composed on the first call and then kept for the life of the program, so frames only look
    // lines up and the returned pointers stay valid.
    static const auto lines = [] {
        std::array<std::array<Line, kRowCount>, kLanguageCount> all;
        for (Language each : kLanguages) {
            const Variant variant = variantOf(each, kProgressTexts[indexOf(each)]);
            for (int row = 0; row < kRowCount; ++row)
                all[indexOf(each)][static_cast<std::size_t>(row)] = composeLine(variant, row);
        }
        return all;
    }();
    // Must come before the index is used; the static table has rows for the known languages only.
    if (!isKnown(language)) return nullptr;
    // A status without a row falls through to null, and the panel then draws nothing.
    for (std::size_t row = 0; row < kRowKeys.size(); ++row)
        if (key == kRowKeys[row]) return &lines[indexOf(language)][row];
    return nullptr;
}

// The samplers are called here, as each item is drawn, so their order
// follows the line's order.
std::string itemText(const Item& item, LauncherState& state) {
    // Shaping happens at each draw, from the text in its stored order. In the download rows the
    // done amount is sampled before the speed, except in Arabic, where the reversed line samples
    // the speed first.
    switch (item.source) {
        case Source::Fixed:
            return item.shaped ? visualArabic(item.text) : std::string(item.text);
        case Source::Done:
            return formatSize(static_cast<double>(progressSampler().sampleDone(state.progress.meter)));
        case Source::Total:
            return formatSize(static_cast<double>(state.progress.total.load()));
        case Source::Speed: {
            std::string text = "(";
            text += formatSpeed(static_cast<double>(progressSampler().sampleSpeed()));
            text += ')';
            return text;
        }
        case Source::Percent:
            return formatPercent(state);
    }
    return {};
}

void drawItem(const Item& item, bool first, LauncherState& state) {
    if (!first) {
        // Items at the right edge jump to a fixed column, whatever the width of the texts before
        // them; the others follow their neighbour.
        if (item.atRight)
            ImGui::SameLine(kPercentRightEdge);
        else
            ImGui::SameLine();
    }
    // After SameLine, because that call sets the cursor and would undo a move made before it.
    if (item.liftBefore != 0.0f) OffsetCursorPos(ImVec2(0, item.liftBefore));
    const std::string text = itemText(item, state);
    ImGui::PushFont(launcherFonts().*item.font);
    switch (item.style) {
        case Style::Word:
        case Style::Amount:
            // Words are drawn at about half opacity and amounts at 80 percent, 204 of 255, so the
            // numbers stand out.
            ImGui::PushStyleColor(ImGuiCol_Text, item.style == Style::Word ? packedColor(190, 190, 190, 128)
                                                                           : packedColor(190, 190, 190, 204));
            ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
            ImGui::PopStyleColor();
            break;
        case Style::Percent:
            // The item has already been placed at the right edge, and the text is aligned to end
            // there, so a change from 9 to 10 percent grows to the left.
            ImGui::PushStyleColor(ImGuiCol_Text, packedColor(255, 255, 255, 179));
            TextAlignedRight(text.c_str());
            ImGui::PopStyleColor();
            break;
        case Style::Offline:
            TextAlignedRightColored(text.c_str(), packedColor(255, 0, 0, 255));
            break;
    }
    ImGui::PopFont();
    if (item.liftAfter != 0.0f) OffsetCursorPos(ImVec2(0, item.liftAfter));
}

}  // namespace

// Looks up language and status anew in each frame, so a change of either shows at the next draw.
// Without a line it returns before moving the cursor.
void drawProgressPanel(LauncherState& state) {
    const Line* line = lineFor(state.ui.language, state.progress.statusKey);
    if (!line) return;
    if (line->liftAtStart != 0.0f) OffsetCursorPos(ImVec2(0, line->liftAtStart));
    bool first = true;
    for (const Item& item : line->items) {
        drawItem(item, first, state);
        first = false;
    }
    // Gives back the lift from the start, so the progress bar below sits at the same height in
    // every language.
    if (line->liftAtEnd != 0.0f) OffsetCursorPos(ImVec2(0, line->liftAtEnd));
}
