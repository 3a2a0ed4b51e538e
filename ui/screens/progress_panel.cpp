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

constexpr float kPercentRightEdge = 813.0f;
constexpr std::size_t kRowCount = 10;

// The status key of each row; index = row.
constexpr std::array<StatusKey, kRowCount> kRowKeys = {
    StatusKey::UpdateNotNeed,  StatusKey::UpdateFinish,   StatusKey::DownloadFinish, StatusKey::CheckFinish,
    StatusKey::ConnectServer,  StatusKey::CheckUpdate,    StatusKey::CheckFiles,     StatusKey::DownloadFiles,
    StatusKey::UnpackingFiles, StatusKey::DownloadUpdate,
};

enum class Source { Fixed, Done, Total, Speed, Percent };
enum class Style { Word, Amount, Percent, Offline };
// What an item says something of: drawn only while it is known.
enum class Needs { Nothing, Total, Speed };
using FontSlot = ImFont* LauncherFonts::*;

struct Item {
    Source source = Source::Fixed;
    Style style = Style::Word;
    FontSlot font = &LauncherFonts::montserratMedium16;
    const char* text = "";  // for Source::Fixed, as stored (logical order)
    bool atRight = false;   // ends at kPercentRightEdge
    bool shaped = false;    // Arabic: shaped and reordered before drawing
    Needs needs = Needs::Nothing;
    float liftBefore = 0.0f, liftAfter = 0.0f;
};

struct Line {
    float liftAtStart = 0.0f, liftAtEnd = 0.0f;
    std::vector<Item> items;
};

// A counted row without a total shows no "out of" and no percentage; before
// its speed is known, no speed.
struct Known {
    bool total = true;
    bool speed = true;
};
constexpr std::size_t kKnownCount = 4;
std::size_t knownIndex(Known known) { return (known.total ? 2 : 0) + (known.speed ? 1 : 0); }
Known knownOf(std::size_t index) { return {(index & 2) != 0, (index & 1) != 0}; }

// Fonts and direction of one language's panel.
struct Variant {
    // A reference, and the items keep the pointers found in it, so the texts must outlive the
    // stored lines.
    const ProgressTexts& texts;
    FontSlot wordFont;
    FontSlot offlineFont;
    bool rightToLeft;
};

Line composeLine(const Variant& v, int row, Known known) {
    const FontSlot amountFont = &LauncherFonts::montserratMedium16;
    const FontSlot percentFont = &LauncherFonts::montserratSemiBold16;
    auto word = [&](const char* text, Needs needs = Needs::Nothing) {
        return Item{Source::Fixed, Style::Word, v.wordFont, text, false, v.rightToLeft, needs, 0, 0};
    };
    const Item done{Source::Done, Style::Amount, amountFont, "", false, false, Needs::Nothing, 0, 0};
    const Item total{Source::Total, Style::Amount, amountFont, "", false, false, Needs::Total, 0, 0};
    const Item speed{Source::Speed, Style::Word, amountFont, "", false, false, Needs::Speed, 0, 0};
    const Item percent{Source::Percent, Style::Percent, percentFont, "", true, false, Needs::Total, 0, 0};
    const Item full{Source::Fixed, Style::Percent, percentFont, "100%", true, false, Needs::Nothing, 0, 0};
    const ProgressTexts& t = v.texts;
    const Item offline{
        Source::Fixed, Style::Offline, v.offlineFont, t.offline, true, v.rightToLeft, Needs::Nothing, 0, 0};
    const Item separator = word(t.separator, Needs::Total);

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
            line.items = {word(t.unpackingFiles), done, word(t.unpackSeparator, Needs::Total), total, percent};
            break;
        case 9:
            line.items = {word(t.downloadingUpdate), done, separator, total, speed, percent};
            break;
        default:
            break;
    }
    std::erase_if(line.items, [known](const Item& item) {
        return (item.needs == Needs::Total && !known.total) || (item.needs == Needs::Speed && !known.speed);
    });
    if (!v.rightToLeft) return line;

    // Right to left: the counted rows read from the speed or the total on the
    // left to the status word on the right, the percentage staying at the
    // right edge. The taller Arabic words sit 5 pixels above the Latin digits
    // so that both share a baseline. SameLine returns to the previous item's
    // height, so each item moves by the difference to its predecessor: two
    // digit items in a row (speed, then total) stay level instead of
    // drifting down; the last one returns to the line's height.
    line.liftAtStart = -5.0f;
    line.liftAtEnd = 5.0f;
    if (row >= 6) {
        const bool percentLast = line.items.back().atRight;
        std::vector<Item> reversed(line.items.rbegin() + (percentLast ? 1 : 0), line.items.rend());
        if (percentLast) reversed.push_back(line.items.back());
        float previous = line.liftAtStart;
        for (Item& item : reversed) {
            const float level = item.shaped ? -5.0f : 0.0f;
            item.liftBefore = level - previous;
            previous = level;
        }
        reversed.back().liftAfter = line.liftAtStart - previous;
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

// The row of key; -1 when it has none.
int rowOf(StatusKey key) {
    for (std::size_t row = 0; row < kRowKeys.size(); ++row)
        if (key == kRowKeys[row]) return static_cast<int>(row);
    return -1;
}

bool isCounted(int row) { return row >= 6; }

const Line& lineFor(Language language, int row, Known known) {
    // By language, row and what is known.
    static const auto lines = [] {
        std::array<std::array<std::array<Line, kKnownCount>, kRowCount>, kLanguageCount> all;
        for (Language each : kLanguages) {
            const Variant variant = variantOf(each, kProgressTexts[indexOf(each)]);
            for (std::size_t r = 0; r < kRowCount; ++r)
                for (std::size_t k = 0; k < kKnownCount; ++k)
                    all[indexOf(each)][r][k] = composeLine(variant, static_cast<int>(r), knownOf(k));
        }
        return all;
    }();
    return lines[indexOf(language)][static_cast<std::size_t>(row)][knownIndex(known)];
}

std::string itemText(const Item& item, const ProgressSample& shown) {
    switch (item.source) {
        case Source::Fixed:
            return item.shaped ? visualArabic(item.text) : std::string(item.text);
        case Source::Done:
            return formatSize(static_cast<double>(shown.done));
        case Source::Total:
            return formatSize(static_cast<double>(shown.total));
        case Source::Speed: {
            std::string text = "(";
            text += formatSpeed(static_cast<double>(shown.speed.value_or(0)));
            text += ')';
            return text;
        }
        case Source::Percent:
            return formatPercent(shown.permille);
    }
    return {};
}

void drawItem(const Item& item, bool first, const ProgressSample& shown) {
    if (!first) {
        if (item.atRight)
            ImGui::SameLine(kPercentRightEdge);
        else
            ImGui::SameLine();
    }
    if (item.liftBefore != 0.0f) OffsetCursorPos(ImVec2(0, item.liftBefore));
    const std::string text = itemText(item, shown);
    ImGui::PushFont(launcherFonts().*item.font);
    switch (item.style) {
        case Style::Word:
        case Style::Amount:
            ImGui::PushStyleColor(ImGuiCol_Text, item.style == Style::Word ? packedColor(190, 190, 190, 128)
                                                                           : packedColor(190, 190, 190, 204));
            ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
            ImGui::PopStyleColor();
            break;
        case Style::Percent:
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

void drawProgressPanel(LauncherState& state) {
    const Language language = state.ui.language;
    const int row = rowOf(state.progress.statusKey);
    if (!isKnown(language) || row < 0) return;
    // A counted row's amounts, percentage and speed come from one sample.
    ProgressSample shown;
    Known known;
    if (isCounted(row)) {
        shown = progressSampler().sample(state);
        known = {shown.total > 0, shown.speed.has_value()};
    }
    const Line& line = lineFor(language, row, known);
    if (line.liftAtStart != 0.0f) OffsetCursorPos(ImVec2(0, line.liftAtStart));
    bool first = true;
    for (const Item& item : line.items) {
        drawItem(item, first, shown);
        first = false;
    }
    if (line.liftAtEnd != 0.0f) OffsetCursorPos(ImVec2(0, line.liftAtEnd));
}
