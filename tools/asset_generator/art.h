#pragma once

// The launcher's look: every picture is drawn by one function, registered
// under the image's name from assets/image_list.h.

#include <functional>
#include <map>
#include <string>

#include "tools/asset_generator/raster.h"
#include "tools/asset_generator/text.h"

using Painter = std::function<Canvas(TextRenderer&)>;
using Registry = std::map<std::string, Painter>;

void addBackgrounds(Registry& r);
void addWidgets(Registry& r);
void addIcons(Registry& r);
void addFlags(Registry& r);
void addCommunityIcons(Registry& r);
void addArabicTexts(Registry& r);
Canvas drawWindowIcon(int size);

// Colours shared with the screens, which draw their own parts in them.
namespace palette {
inline const Rgba teal = rgb(15, 192, 204);
inline const Rgba tealDeep = rgb(31, 129, 136);
inline const Rgba sidebar = rgb(29, 33, 42);
inline const Rgba sidebarSelected = rgb(46, 47, 62);
inline const Rgba muted = rgb(119, 142, 152);
inline const Rgba textLight = rgb(218, 218, 218);
inline const Rgba error = rgb(190, 87, 73);
inline const Rgba icon = rgb(150, 170, 181);
inline const Rgba gold = rgb(222, 178, 98);
}  // namespace palette

// Side-bar and field icons, drawn in a 21-unit square at any scale, so the
// Arabic tab pictures can reuse them.
enum class Glyph { Accounts, GameConfig, Connection, General, Login, Password };
void drawGlyph(Canvas& c, Glyph g, Vec2 origin, float scale, Rgba colour);

// Soft effects from a signed distance function.
template <typename Sdf>
void softShadow(Canvas& c, Sdf sdf, Vec2 offset, float radius, Rgba colour) {
    c.fill([&](Vec2 p) { return smoothstep(radius, -radius, sdf(p - offset)); }, [&](Vec2) { return colour; });
}
template <typename Sdf>
void outerGlow(Canvas& c, Sdf sdf, float radius, Rgba colour) {
    c.fill([&](Vec2 p) {
        const float d = sdf(p);
        return d <= 0 ? 1.0f : std::exp(-d / radius);
    }, [&](Vec2) { return colour; });
}

// Big logo for the backgrounds, centred on `centre`; capHeight in pixels.
void drawLogo(Canvas& c, TextRenderer& text, Vec2 centre, float capHeight, bool subtitle);
