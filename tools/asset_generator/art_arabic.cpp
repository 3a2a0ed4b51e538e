// The Arabic labels that the screens show as pictures: shaped right to left by
// pango with Amiri, right-aligned, in the colour the other languages draw the
// same label in. Labels shown together (the title row, the small login links,
// the side-bar tabs) share one size and one baseline.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/asset_generator/art.h"

namespace {

constexpr const char* kFont = "Amiri Bold";

enum class Kind { Plain, Underlined, Tab };

struct Label {
    const char* name;
    int w, h;
    const char* text;
    Rgba colour;
    int group;  // labels of one group share size and baseline
    Kind kind = Kind::Plain;
    Glyph glyph = Glyph::General;
    Rgba iconColour{};
};

const Rgba kWhite = rgb(255, 255, 255);
const Rgba kSoftWhite = rgb(255, 255, 255, 128 / 255.0f);
const Rgba kGrey = rgb(180, 180, 180);
const Rgba kAccountsIcon = rgb(92, 206, 214);

const Label kLabels[] = {
    {"ArLoginTitle", 119, 20, "تسجيل الدخول", kWhite, 1},
    {"ArRegistration", 58, 20, "التسجيل", kGrey, 1},
    {"ArLoginError", 301, 15, "الحساب غير موجود / اسم المستخدم أو كلمة المرور غير صحيحة.", palette::error, 2},
    {"ArRememberAccount", 62, 12, "تذكر الحساب", kSoftWhite, 3},
    {"ArForgotPassword", 104, 12, "نسيت كلمة المرور؟", kSoftWhite, 3},
    {"ArResetPassword", 110, 13, "استعادة كلمة المرور", palette::teal, 3, Kind::Underlined},
    {"ArTabGeneral", 57, 20, "الأساسية", palette::muted, 4, Kind::Tab, Glyph::General, palette::icon},
    {"ArTabAccounts", 78, 20, "الحسابات", palette::textLight, 4, Kind::Tab, Glyph::Accounts, kAccountsIcon},
    {"ArTabConnection", 71, 20, "اتصال", palette::muted, 4, Kind::Tab, Glyph::Connection, palette::icon},
    {"ArAddAccount", 89, 14, "إضافة حساب جديد", palette::muted, 5},
    {"ArAddAccountError", 213, 12, "اسم المستخدم أو كلمة المرور غير صحيحة.", palette::error, 6},
    {"ArSaveAccountsHint", 293, 17, "احفظ حساباتك لتسجيل الدخول التلقائي إلى اللعبة.", palette::muted, 7},
};

// Room for the text: right edge and usable height.
struct Room {
    int right, height;
};
constexpr int kTabGap = 5;
float tabIconScale(const Label& l) { return float(l.h - 2) / 21; }
float tabIconX(const Label& l) { return float(l.w) - 21 * tabIconScale(l) - 0.5f; }
Room room(const Label& l) {
    switch (l.kind) {
    case Kind::Plain: return {l.w - 1, l.h};
    case Kind::Underlined: return {l.w - 1, l.h - 2};  // the line goes below
    case Kind::Tab: return {int(tabIconX(l)) - kTabGap, l.h};
    }
    return {l.w, l.h};
}

struct Placed {
    Mask ink;
    int x, y;
};

// Lays out every label of a group at the largest size at which all of them fit
// with a common baseline.
std::map<std::string, Placed> layoutGroup(TextRenderer& text, int group) {
    std::vector<const Label*> members;
    for (const Label& l : kLabels)
        if (l.group == group) members.push_back(&l);
    float px = 1e9f;
    for (const Label* l : members) px = std::min(px, text.fit(l->text, kFont, room(*l).right, room(*l).height).px);
    for (int attempt = 0; attempt < 30; ++attempt, px *= 0.98f) {
        // The tatweel sits on the baseline: its lowest inked row marks it.
        const TextRenderer::Ink line = text.render("ـ", kFont, px);
        const int baseline = line.inkTop + line.mask.h;
        std::vector<TextRenderer::Ink> inks;
        int ascent = 0, descent = 0;
        bool fits = true;
        for (const Label* l : members) {
            inks.push_back(text.render(l->text, kFont, px));
            const TextRenderer::Ink& ink = inks.back();
            ascent = std::max(ascent, baseline - ink.inkTop);
            descent = std::max(descent, ink.inkTop + ink.mask.h - baseline);
            fits = fits && ink.mask.w <= room(*l).right;
        }
        for (const Label* l : members) fits = fits && ascent + descent <= room(*l).height;
        if (!fits) continue;
        std::map<std::string, Placed> out;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const Room r = room(*members[i]);
            const int base = (r.height - ascent - descent) / 2 + ascent;
            out[members[i]->name] = {inks[i].mask, r.right - inks[i].mask.w, base - (baseline - inks[i].inkTop)};
        }
        return out;
    }
    throw std::runtime_error("Arabic label group " + std::to_string(group) + " does not fit");
}

Canvas draw(TextRenderer& text, const Label& l) {
    static std::map<int, std::map<std::string, Placed>> groups;
    if (!groups.count(l.group)) groups[l.group] = layoutGroup(text, l.group);
    const Placed& p = groups.at(l.group).at(l.name);

    Canvas c(l.w, l.h);
    paintMask(c, p.ink, p.x, p.y, l.colour);
    if (l.kind == Kind::Underlined) {
        const float x0 = float(p.x), x1 = float(p.x + p.ink.w), y = float(l.h) - 0.5f;
        c.fill([&](Vec2 q) { return clamp01(1 - std::abs(q.y - y)) * clamp01(q.x - x0) * clamp01(x1 - q.x + 1); },
               [&](Vec2) { return l.colour; });
    }
    if (l.kind == Kind::Tab) drawGlyph(c, l.glyph, {tabIconX(l), 1}, tabIconScale(l), l.iconColour);
    return c;
}

}  // namespace

void addArabicTexts(Registry& r) {
    for (const Label& l : kLabels) r[l.name] = [&l](TextRenderer& t) { return draw(t, l); };
}
