// Community link buttons: a rounded tile with the service's mark. At rest the
// tile is a faint glass square with a grey mark; hovered it takes the
// service's colour and the mark turns white.

#include <tuple>

#include "tools/asset_generator/art.h"

namespace {

using MarkSd = float (*)(Vec2);

float telegram(Vec2 p) {
    // A paper plane flying right, with its fold cut in.
    const std::vector<Vec2> plane{{5.2f, 12.4f}, {20.6f, 6.4f}, {17.6f, 19.4f}, {12.6f, 15.9f}, {10.9f, 18.4f}, {10.4f, 14.3f}};
    const float fold = sdSegment(p, {10.6f, 14.2f}, {17.3f, 9.4f}) - 0.55f;
    return std::max(sdPolygon(p, plane), -fold);
}

float discord(Vec2 p) {
    // A rounded mask with a dipped brow and two eyes.
    float body = sdRoundBox(p, {5.0f, 7.6f}, {21.0f, 18.2f}, 4.6f);
    body = std::min(body, sdCircle(p, {7.4f, 17.6f}, 1.9f));
    body = std::min(body, sdCircle(p, {18.6f, 17.6f}, 1.9f));
    body = std::max(body, -sdCircle(p, {13.0f, 3.0f}, 5.6f));
    const float eyes = std::min(length((p - Vec2{10.3f, 13.2f}) * 1.0f) - 1.7f, length(p - Vec2{15.7f, 13.2f}) - 1.7f);
    return std::max(body, -eyes);
}

float youtube(Vec2 p) {
    const float screen = sdRoundBox(p, {4.8f, 7.6f}, {21.2f, 18.4f}, 3.8f);
    const std::vector<Vec2> play{{11.2f, 10.0f}, {16.4f, 13.0f}, {11.2f, 16.0f}};
    return std::max(screen, -sdPolygon(p, play));
}

float facebook(Vec2 p) {
    // A lower-case f built from a stem, a hooked top and a bar.
    const float stem = sdBox(p, {12.0f, 10.0f}, {14.8f, 21.5f});
    const Vec2 c{17.6f, 10.0f};
    const float hook = std::max({std::abs(sdCircle(p, c, 4.2f)) - 1.4f, p.x - c.x, p.y - c.y});
    const float top = sdBox(p, {c.x - 0.1f, 4.4f}, {19.8f, 7.2f});
    const float bar = sdBox(p, {9.4f, 12.0f}, {18.2f, 14.6f});
    return std::min({stem, hook, top, bar});
}

float twitch(Vec2 p) {
    // A chat box with a clipped corner and a tail, two bars for eyes.
    const std::vector<Vec2> outer{{6.2f, 5.0f}, {20.6f, 5.0f}, {20.6f, 14.8f}, {16.4f, 19.0f}, {13.4f, 19.0f},
                                  {10.9f, 21.5f}, {10.9f, 19.0f}, {6.2f, 19.0f}};
    const std::vector<Vec2> inner{{8.2f, 7.0f}, {18.6f, 7.0f}, {18.6f, 14.0f}, {15.6f, 17.0f}, {8.2f, 17.0f}};
    const float frame = std::max(sdPolygon(p, outer), -sdPolygon(p, inner));
    const float bars = std::min(sdSegment(p, {12.2f, 9.6f}, {12.2f, 13.4f}), sdSegment(p, {15.8f, 9.6f}, {15.8f, 13.4f})) - 0.85f;
    return std::min(frame, bars);
}

Canvas tile(MarkSd mark, Rgba brand, bool hover) {
    Canvas c(26, 26);
    auto shape = [](Vec2 p) { return sdRoundBox(p, {0.5f, 0.5f}, {25.5f, 25.5f}, 6.5f); };
    if (hover) {
        c.fill([&](Vec2 p) { return cover(shape(p)); },
               [&](Vec2 p) { return mix(mix(brand, rgb(255, 255, 255), 0.18f), shade(brand, 0.78f), p.y / 26); });
        c.fill([&](Vec2 p) { return clamp01(1 - std::abs(shape(p) + 0.5f)) * 0.35f; }, [](Vec2) { return rgb(255, 255, 255); });
    } else {
        c.fill([&](Vec2 p) { return cover(shape(p)); }, [](Vec2 p) { return mix(rgb(255, 255, 255, 0.10f), rgb(255, 255, 255, 0.04f), p.y / 26); });
        c.fill([&](Vec2 p) { return clamp01(1 - std::abs(shape(p) + 0.5f)); }, [](Vec2) { return rgb(255, 255, 255, 0.12f); });
    }
    const Rgba ink = hover ? rgb(255, 255, 255) : rgb(166, 176, 188);
    if (hover) softShadow(c, mark, {0, 0.8f}, 0.9f, rgb(0, 0, 0, 0.3f));
    c.fill([&](Vec2 p) { return cover(mark(p)); }, [&](Vec2) { return ink; });
    return c;
}

}  // namespace

void addCommunityIcons(Registry& r) {
    const std::tuple<const char*, MarkSd, Rgba> services[] = {
        {"Telegram", telegram, rgb(38, 165, 228)}, {"Discord", discord, rgb(88, 101, 242)},
        {"YouTube", youtube, rgb(236, 20, 36)},    {"Facebook", facebook, rgb(24, 119, 242)},
        {"Twitch", twitch, rgb(145, 70, 255)}};
    for (const auto& [name, mark, brand] : services) {
        r[name] = [mark = mark, brand = brand](TextRenderer&) { return tile(mark, brand, false); };
        r[std::string(name) + "Hover"] = [mark = mark, brand = brand](TextRenderer&) { return tile(mark, brand, true); };
    }
}
