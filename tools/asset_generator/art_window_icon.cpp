// The window icon: a faceted teal crystal in a gold ring on a dark tile,
// drawn at four times the size and scaled down so small sizes stay clean.

#include "tools/asset_generator/art.h"

Canvas drawWindowIcon(int size) {
    const int ss = 4;
    const float s = float(size * ss);
    Canvas big(size * ss, size * ss);
    auto at = [&](float x, float y) { return Vec2{x * s, y * s}; };
    const bool tiny = size <= 32;

    auto tile = [&](Vec2 p) { return sdRoundBox(p, at(0.03f, 0.03f), at(0.97f, 0.97f), 0.2f * s); };
    big.fill([&](Vec2 p) { return cover(tile(p)); }, [&](Vec2 p) {
        const float t = p.y / s;
        Rgba base = mix(rgb(28, 40, 52), rgb(9, 12, 18), t);
        const float glow = std::exp(-length(p - at(0.5f, 0.5f)) / (0.3f * s));
        return mix(base, rgb(20, 120, 130), glow * 0.45f);
    });
    big.fill([&](Vec2 p) { return clamp01(1 - std::abs(tile(p) + 0.012f * s) / (0.012f * s)); },
             [&](Vec2 p) { return mix(rgb(90, 200, 206, 0.7f), rgb(20, 60, 70, 0.6f), p.y / s); });

    if (!tiny) {
        // Gold ring behind the crystal.
        const Vec2 c = at(0.5f, 0.52f);
        big.fill([&](Vec2 p) { return cover(std::abs(length(p - c) - 0.33f * s) - 0.022f * s); }, [&](Vec2 p) {
            return mix(rgb(250, 220, 150), rgb(150, 100, 40), p.y / s);
        });
    }

    // The crystal: a tall kite split into light and dark facets.
    const Vec2 top = at(0.5f, tiny ? 0.1f : 0.14f), bottom = at(0.5f, tiny ? 0.9f : 0.88f);
    const Vec2 left = at(tiny ? 0.2f : 0.27f, 0.44f), right = at(tiny ? 0.8f : 0.73f, 0.44f);
    const Vec2 waist = at(0.5f, 0.5f);
    const std::vector<Vec2> kite{top, right, bottom, left};
    big.fill([&](Vec2 p) { return cover(sdPolygon(p, kite) - 0.02f * s); }, [](Vec2) { return rgb(4, 20, 24, 0.8f); });
    const std::vector<std::pair<std::vector<Vec2>, Rgba>> facets{
        {{top, waist, left}, rgb(120, 240, 240)},  {{top, right, waist}, rgb(40, 190, 200)},
        {{left, waist, bottom}, rgb(14, 120, 134)}, {{waist, right, bottom}, rgb(8, 78, 92)}};
    for (const auto& [poly, colour] : facets)
        big.fill([&](Vec2 p) { return cover(sdPolygon(p, poly) - 0.6f); }, [&](Vec2 p) {
            return mix(colour, shade(colour, 0.8f), clamp01((p.y - top.y) / (bottom.y - top.y)));
        });
    // A spark of light at the upper facet.
    big.fill([&](Vec2 p) { return std::exp(-length(p - at(0.42f, 0.33f)) / (0.05f * s)) * 0.8f; },
             [](Vec2) { return rgb(255, 255, 255); });
    return downsample(big, ss);
}
