/*
 * Composes one PNG that shows the pictures in use and on their own. writeSheet loads them into a
 * map by name, the mock functions draw three screens from that map through Mock, and a running y
 * then stacks screens, half-size backgrounds and a wrapped grid of the rest before the sheet is
 * cropped and written. An unreadable picture makes writeSheet return false, while a name the
 * mock-ups need but the list lacks throws from the map lookup. The text renderer must have been
 * set up before the call.
 */
#include "tools/asset_generator/sheet.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

#include "tools/asset_generator/raster.h"

namespace {

using Images = std::map<std::string, Canvas>;

// Positions below are in background pixels: where the screens' layout puts
// each picture, text and widget frame.
struct Mock {
    // A canvas of its own, copied from the background, so drawing on it leaves the loaded pictures
    // untouched for the later parts of the sheet.
    Canvas c;
    const Images& img;
    TextRenderer& text;

    void put(const std::string& name, int x, int y) { drawCanvas(c, img.at(name), x, y); }
    // Text at a line box's top-left, as a widget would draw it.
    int say(const std::string& s, const char* font, float px, int x, int y, Rgba colour, bool rightAligned = false) {
        const TextRenderer::Ink ink = text.render(s, font, px);
        // For right-aligned text x is the first column after the ink: at x = 410 a mask 66 wide
        // covers columns 344 to 409.
        const int left = rightAligned ? x - ink.mask.w : x;
        // The mask is trimmed to its ink, so inkTop puts it back at its height in the line box.
        // The blank space at the left is not restored: the ink itself starts at left.
        paintMask(c, ink.mask, left, y + ink.inkTop, colour);
        // The ink width lets a caller set the next piece of text beside this one, adding its own
        // gap.
        return ink.mask.w;
    }
    void rect(Vec2 min, Vec2 max, float radius, Rgba fill, Rgba border = {}) {
        c.fill([&](Vec2 p) { return cover(sdRoundBox(p, min, max, radius)); }, [&](Vec2) { return fill; });
        // The ring peaks at distance -0.5 and falls to 0 at 0.5 and -1.5, so the border is one
        // pixel wide and lies inside the box. The default border has alpha 0 and is skipped.
        if (border.a > 0)
            c.fill([&](Vec2 p) { return clamp01(1 - std::abs(sdRoundBox(p, min, max, radius) + 0.5f)); },
                   [&](Vec2) { return border; });
    }
    void centred(const std::string& s, const char* font, float px, Vec2 min, Vec2 max, Rgba colour) {
        const TextRenderer::Ink ink = text.render(s, font, px);
        // Horizontally the ink is centred, vertically the whole line box. Labels in one font and
        // size therefore share a baseline, whether or not their letters have descenders.
        paintMask(c, ink.mask, int((min.x + max.x) / 2 - float(ink.mask.w) / 2),
                  int((min.y + max.y) / 2 - float(ink.lineHeight) / 2) + ink.inkTop, colour);
    }
};

const Rgba kWhite = rgb(255, 255, 255);

Canvas mockMain(const Images& img, TextRenderer& text) {
    Mock m{img.at("MainBackground"), img, text};
    m.say("Launcher v. 1.4.7", "Open Sans Light", 17, 819, 5, rgb(163, 164, 165));
    m.put("Options", 968, 8);
    m.put("MinimizeHover", 1010, 8);
    m.put("Close", 1052, 8);
    m.say("LATEST NEWS", "Montserrat Medium", 15, 44, 86, kWhite);
    const char* news[] = {"Winter festival opens in Aldmere", "Patch notes 2.14: the northern passes",
                          "Guild wars: season three rankings", "Maintenance on Thursday morning",
                          "New mounts in the bazaar"};
    for (int i = 0; i < 5; ++i) {
        const int y = 122 + 33 * i;
        if (i < 2) m.put("NewsBadge", 9, y + 3);
        m.c.fill([&](Vec2 p) { return cover(sdCircle(p, {51, float(y) + 10}, 1.5f)); },
                 [&](Vec2) { return i < 2 ? rgb(28, 136, 84) : rgb(163, 164, 165, 0.8f); });
        m.say(news[i], "Open Sans SemiBold", 17, 62, y, i == 1 ? rgb(218, 218, 218) : rgb(163, 164, 165, 0.8f));
    }
    // w adds up ink widths without the gaps, which is why the 8 appears again for the flame. With
    // widths 40 and 70 the name starts at 92 and ends at 162, and the flame goes to 167.
    int w = m.say("New:", "Montserrat Medium", 16, 44, 327, kWhite);
    w += m.say("Aldmere", "Montserrat Medium", 16, 44 + w + 8, 327, rgb(255, 84, 47));
    m.put("Flame", 44 + w + 8 + 5, 331);
    w = m.say("Main:", "Montserrat Medium", 16, 44, 357, kWhite);
    m.say("Brannoch", "Montserrat Medium", 16, 44 + w + 8, 357, rgb(0, 178, 255));
    for (const auto& [y, word, value, colour] :
         {std::tuple{327, "Maintenance:", "01:29:40", rgb(199, 203, 18)}, std::tuple{357, "Online:", "128", rgb(46, 178, 27)}}) {
        // These lines are laid out from right to left, as each position depends on the width of
        // what stands to its right. With a value 66 wide and a word 110 wide, the word spans 228
        // to 338 and the dot is centred at 218.
        const int vw = m.say(value, "Montserrat Medium", 16, 410, y, colour, true);
        const int ww = m.say(word, "Montserrat Medium", 16, 410 - vw - 6, y, kWhite, true);
        // The init-captures make copies because C++17 does not let a lambda capture structured
        // bindings directly.
        m.c.fill([&, y = y, colour = colour](Vec2 p) { return cover(sdCircle(p, {float(410 - vw - 6 - ww - 10), float(y) + 9}, 5)); },
                 [&, colour = colour](Vec2) { return colour; });
    }
    const char* flags[] = {"FlagEnOn", "FlagDe", "FlagFr", "FlagTr", "FlagAr", "FlagRu", "FlagCn"};
    for (int i = 0; i < 7; ++i) m.put(flags[i], 40 + 53 * i, 396);
    const char* social[] = {"Telegram", "DiscordHover", "YouTube", "Facebook", "Twitch"};
    for (int i = 0; i < 5; ++i) m.put(social[i], 870 + 43 * i, 396);
    m.say("Files downloading", "Montserrat Medium", 16, 26, 488, rgb(190, 190, 190, 0.5f));
    m.say("12.50 MB  out of  40.00 MB  (8.00 Mbps)", "Montserrat Medium", 16, 180, 488, rgb(190, 190, 190, 0.8f));
    m.say("31.2%", "Montserrat SemiBold", 16, 791, 488, rgb(255, 255, 255, 0.7f), true);
    m.put("ProgressTrack", 18, 510);
    // Truncated to whole pixels: 0.312 * 790 = 246.48 becomes 246.
    const int fill = int(0.312 * 790);
    // Serves as a window onto the fill picture, which is shifted left by 790 - 246 = 544. Its
    // columns from 544 onwards land at 0, so the bar shows the right-hand end of the picture and
    // not its start.
    Canvas fillPart(790, 30);
    drawCanvas(fillPart, img.at("ProgressFill"), -(790 - fill), 0);
    drawCanvas(m.c, fillPart, 18, 510);
    m.put("ProgressCap", -19, 508);
    m.put("Play", 846, 476);
    const char* links[] = {"WEBSITE", "WIKI", "SUPPORT"};
    for (int i = 0; i < 3; ++i) {
        // A slot is 113 wide and the step is 125, which leaves 12 pixels between buttons.
        const int x = 19 + 125 * i;
        m.put(i == 1 ? "LinkButtonHover" : "LinkButton", x, 550);
        m.centred(links[i], "Montserrat Medium", 15, {float(x), 550}, {float(x + 113), 579}, kWhite);
    }
    m.put("CheckFiles", 674, 550);
    m.centred("CHECK FILES", "Montserrat Medium", 15, {674, 550}, {787, 578}, kWhite);
    return m.c;
}

Canvas mockLogin(const Images& img, TextRenderer& text) {
    // The picture is drawn onto a canvas of the screen's size instead of being copied, so the
    // mock-up measures 1113 by 608 whatever the picture's own size.
    Canvas bg(1113, 608);
    drawCanvas(bg, img.at("LoginBackground"), 0, 0);
    Mock m{bg, img, text};
    m.say("Launcher v. 1.4.7", "Open Sans Light", 17, 819, 5, rgb(163, 164, 165));
    m.put("Minimize", 1010, 8);
    m.put("CloseHover", 1052, 8);
    const int w = m.say("Authorization", "Montserrat Medium", 24, 390, 155, kWhite);
    m.say("Registration", "Montserrat Medium", 24, 390 + w + 8 + 35 + 8, 155, rgb(180, 180, 180));
    for (const auto& [y, icon, label] : {std::tuple{222, "IconLogin", "Login"}, std::tuple{288, "IconPassword", "Password"}}) {
        m.rect({376, float(y)}, {722, float(y + 46)}, 4, rgb(33, 33, 45), rgb(255, 255, 255, 63 / 255.0f));
        m.put(icon, 394, y + 12);
        m.say(label, "Montserrat Medium", 18, 424, y + 13, rgb(226, 229, 235, 63 / 255.0f));
    }
    m.say("Account does not exist / Invalid Login or Password.", "Montserrat Medium", 15, 390, 354, rgb(190, 87, 73));
    // The empty fill has alpha 0, which over ignores, so just the outline of the checkbox is
    // drawn.
    m.rect({476, 384}, {492, 400}, 3, {}, rgb(31, 129, 136));
    // The smaller of two distances joins both strokes into one shape, so the corner of the tick is
    // not blended twice. Subtracting 0.9 makes the strokes 1.8 pixels wide with round ends.
    m.c.fill([](Vec2 p) { return cover(std::min(sdSegment(p, {479.5f, 392}, {482.5f, 395.5f}), sdSegment(p, {482.5f, 395.5f}, {489, 387.5f})) - 0.9f); },
             [](Vec2) { return rgb(31, 129, 136); });
    m.say("Remember account", "Montserrat", 15, 499, 384, rgb(255, 255, 255, 0.5f));
    m.put("LoginButton", 454, 429);
    m.centred("LOG IN", "Montserrat Medium", 20, {454, 429}, {645, 475}, kWhite);
    const int fw = m.say("Forgot password?", "Montserrat", 15, 446, 504, rgb(255, 255, 255, 0.5f));
    m.say("Reset password", "Montserrat", 15, 446 + fw + 8, 504, rgb(15, 192, 204));
    Canvas out(1113, 608);
    drawCanvas(out, m.c, 0, 0);
    return out;
}

Canvas mockSettings(const Images& img, TextRenderer& text) {
    Mock m{img.at("SettingsBackground"), img, text};
    m.put("Close", 1052, 8);
    const char* entries[] = {"Accounts", "General", "Connection", "Quelmar Config"};
    const char* icons[] = {"IconAccounts", "IconGeneral", "IconConnection", "IconGameConfig"};
    for (int i = 0; i < 4; ++i) {
        // Rows are exactly 54 high and start at 92, 146, 200 and 254, so neighbours meet on a
        // whole pixel with neither seam nor overlap.
        const float y = 92 + 54.0f * float(i);
        m.rect({0, y}, {254, y + 54}, 0, i == 0 ? rgb(46, 47, 62) : rgb(29, 33, 42));
        m.put(icons[i], 23, int(y) + 17);
        m.say(entries[i], "Montserrat Medium", 18, 64, int(y) + 17, i == 0 ? rgb(218, 218, 218) : rgb(119, 142, 152));
    }
    m.say("Save your accounts for further automatic login to the game.", "Montserrat Medium", 18, 277, 46, rgb(119, 142, 152));
    m.say("Add new account", "Montserrat Medium", 18, 297, 109, rgb(119, 142, 152));
    m.rect({289, 153}, {503, 186}, 4, rgb(28, 28, 38));
    m.say("Login", "Montserrat Medium", 18, 307, 160, rgb(79, 82, 90));
    m.rect({535, 153}, {749, 186}, 4, rgb(28, 28, 38));
    m.say("Password", "Montserrat Medium", 18, 553, 160, rgb(79, 82, 90));
    m.rect({961, 147}, {1067, 180}, 4, rgb(34, 95, 111), rgb(34, 95, 111));
    m.centred("Add", "Montserrat Medium", 18, {961, 147}, {1067, 180}, rgb(218, 218, 218));
    const char* logins[] = {"sir_aldric", "mirela.v"};
    for (int i = 0; i < 2; ++i) {
        // Rows are 50 high but 51 apart: the first ends at 315 and the second starts at 316,
        // leaving one line of background as a divider.
        const int y = 265 + 51 * i;
        m.rect({270, float(y)}, {1070, float(y + 50)}, 0, i == 0 ? rgb(39, 40, 52) : rgb(46, 47, 62));
        m.put("IconAccount", 290, y + 15);
        m.say(logins[i], "Montserrat Medium", 18, 320, y + 14, rgb(218, 218, 218));
        // The two rows take opposite variants of each picture, so the sheet shows both states in
        // place.
        m.put(i == 0 ? "StatusOn" : "StatusOff", 820, y + 15);
        m.put(i == 0 ? "CheckboxOn" : "CheckboxOff", 908, y + 15);
        m.put(i == 0 ? "Delete" : "DeleteHover", 997, y + 15);
    }
    for (const auto& [x, word] : {std::pair{849, "Cancel"}, std::pair{963, "OK"}}) {
        m.rect({float(x), 557}, {float(x + 106), 590}, 4, rgb(52, 54, 73), rgb(26, 29, 42));
        m.centred(word, "Montserrat Medium", 18, {float(x), 557}, {float(x + 106), 590}, rgb(218, 218, 218));
    }
    return m.c;
}

void checker(Canvas& c, Box b) {
    c.fill(b, [](Vec2) { return 1.0f; }, [](Vec2 p) {
        // Squares are 8 pixels wide and counted from the canvas origin, not from the box, so the
        // pattern lines up between cells. The point (3.5, 9.5) gives 0 + 1, an odd sum and the
        // lighter colour.
        return ((int(p.x) / 8 + int(p.y) / 8) % 2) ? rgb(40, 44, 52) : rgb(30, 33, 40);
    });
}

Canvas upscale(const Canvas& src, int k) {
    Canvas out(src.w * k, src.h * k);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.ref(x, y) = src.ref(x / k, y / k);
    return out;
}

}  // namespace

bool writeSheet(const std::string& out, const std::vector<SheetImage>& list, TextRenderer& text) {
    Images img;
    for (const SheetImage& s : list) {
        Canvas c = readPng(s.path);
        // A width of zero is taken as the sign that reading failed; the whole sheet is then given
        // up before anything is drawn.
        if (c.w == 0) {
            std::fprintf(stderr, "asset-generator: cannot read %s\n", s.path.c_str());
            return false;
        }
        // A repeated name replaces the earlier picture, and the grid below would then show the
        // later one in both places.
        img[s.name] = std::move(c);
    }
    // Two screens side by side with a gap left, between and right: 2226 + 72 = 2298.
    const int width = 2 * 1113 + 3 * 24, gap = 24;
    // The height is working room; the final height is known after the last row, when the sheet is
    // cropped to y.
    Canvas sheet(width, 4200);
    sheet.fill([](Vec2) { return 1.0f; }, [](Vec2) { return rgb(16, 18, 22); });
    auto caption = [&](const std::string& s, int x, int y) {
        const TextRenderer::Ink ink = text.render(s, "Montserrat Medium", 13);
        paintMask(sheet, ink.mask, x, y + ink.inkTop, rgb(170, 180, 190));
    };

    // Screens first, as a player would see them, then the pictures themselves.
    int y = gap;
    drawCanvas(sheet, mockMain(img, text), gap, y);
    drawCanvas(sheet, mockLogin(img, text), 2 * gap + 1113, y);
    // y is the top of the next free band throughout: 8 pixels separate a screen from its caption,
    // and the caption gets 28.
    y += 608 + 8;
    caption("main screen (mock-up)", gap, y);
    caption("login screen (mock-up)", 2 * gap + 1113, y);
    y += 28;
    drawCanvas(sheet, mockSettings(img, text), gap, y);
    drawCanvas(sheet, img.at("SettingsBackgroundRu"), 2 * gap + 1113, y);
    y += 608 + 8;
    caption("settings window (mock-up)", gap, y);
    caption("SettingsBackgroundRu", 2 * gap + 1113, y);
    y += 28;
    for (int i = 0; i < 3; ++i) {
        const std::string names[] = {"MainBackground", "LoginBackground", "SettingsBackground"};
        drawCanvas(sheet, resize(img.at(names[i]), 556, 304), gap + i * (556 + gap), y);
        caption(names[i] + " (half size)", gap + i * (556 + gap), y + 304 + 8);
    }
    y += 304 + 40;

    int x = gap, rowHeight = 0;
    for (const SheetImage& s : list) {
        // The grid leaves out each name that contains this word, as full-size backgrounds would
        // take up most of its width.
        if (s.name.find("Background") != std::string::npos) continue;
        const Canvas& c = img.at(s.name);
        // Both sides must be at most 64 for a picture to be enlarged: 64 by 64 is shown at 192 by
        // 192, while 65 by 20 stays as it is.
        const int k = (c.w <= 64 && c.h <= 64) ? 3 : 1;
        const Canvas shown = k == 1 ? c : upscale(c, k);
        // 16 is a margin of 8 on either side and 24 the caption strip; the minimum of 150 leaves
        // room for the name. A 20 by 20 icon is shown at 60 by 60, in a cell 150 wide and 100
        // high.
        const int cellW = std::max(shown.w + 16, 150), cellH = shown.h + 16 + 24;
        // Wraps before drawing, once the cell would pass the right margin at 2274. rowHeight then
        // still holds the tallest cell of the finished row, so the next row clears it.
        if (x + cellW > width - gap) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        checker(sheet, {x, y, x + shown.w + 16, y + shown.h + 16});
        drawCanvas(sheet, shown, x + 8, y + 8);
        caption(s.name + (k > 1 ? " x3" : ""), x, y + shown.h + 20);
        x += cellW + gap;
        rowHeight = std::max(rowHeight, cellH);
    }
    y += rowHeight + gap;
    Canvas cropped(width, y);
    drawCanvas(cropped, sheet, 0, 0);
    // Three channels are enough, as the sheet was filled with an opaque colour before anything was
    // drawn on it.
    return writePng(out, cropped, 3);
}
