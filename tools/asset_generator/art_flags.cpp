// Language flags, drawn at four times their size and scaled down, then given
// rounded corners, a gloss and a frame. The dim variant is the same flag
// faded back, so the chosen language stands out.

#include "tools/asset_generator/art.h"

namespace {

// Painters work on a canvas of 188 by 128, four times these sizes, so they take every measure from
// c.w and c.h. Fixed pixel values would break if kSs changed.
constexpr int kW = 47, kH = 32, kSs = 4;

using FlagPainter = void (*)(Canvas&, TextRenderer&);

void fillRect(Canvas& c, float x0, float y0, float x1, float y1, Rgba col) {
    c.fill([&](Vec2 p) { return cover(sdBox(p, {x0, y0}, {x1, y1})); }, [&](Vec2) { return col; });
}

void unionJack(Canvas& c, TextRenderer&) {
    const Rgba blue = rgb(1, 33, 105), red = rgb(200, 16, 46), white = rgb(255, 255, 255);
    // Coverage is 1 everywhere and the colour function picks each pixel outright, so later tests
    // overwrite earlier ones. The hard edges are smoothed only when flag() scales the canvas down.
    c.fill([](Vec2) { return 1.0f; }, [&](Vec2 p) {
        // Flag units: 60 × 30.
        const float u = p.x / float(c.w) * 60, v = p.y / float(c.h) * 30;
        // Length of the flag's diagonal, about 67.08. Dividing by it turns s1 and s2 into
        // perpendicular distances in flag units; both are 0 at the centre (30, 15).
        const float len = std::sqrt(60.0f * 60 + 30.0f * 30);
        const float s1 = (v * 60 - u * 30) / len;         // > 0 below the falling diagonal
        const float s2 = (v * 60 - (30 - u / 2) * 60) / len;  // > 0 below the rising diagonal
        const bool left = u < 30, top = v < 15;
        Rgba col = blue;
        if (std::abs(s1) < 3 || std::abs(s2) < 3) col = white;
        // Red diagonals, counterchanged: broad white uppermost at the hoist.
        if (left && top && s1 > 0 && s1 < 2) col = red;
        if (!left && !top && s1 < 0 && s1 > -2) col = red;
        // Each red strip is 2 units wide and lies on one side of its centre line, leaving 1 unit
        // of white on that side and 3 on the other. The side flips between opposite quarters.
        if (!left && top && s2 < 0 && s2 > -2) col = red;
        if (left && !top && s2 > 0 && s2 < 2) col = red;
        // The upright cross comes after the diagonals to cover their meeting point. White is 10
        // units wide and the red on top is 6, which leaves a 2 unit white edge.
        if (std::abs(u - 30) < 5 || std::abs(v - 15) < 5) col = white;
        if (std::abs(u - 30) < 3 || std::abs(v - 15) < 3) col = red;
        return col;
    });
}

void germany(Canvas& c, TextRenderer&) {
    // Kept as a float: 128 / 3 is 42.67, while integer division would give 42 and leave the last
    // band taller than the others.
    const float h = float(c.h) / 3;
    fillRect(c, 0, 0, float(c.w), h, rgb(12, 12, 12));
    fillRect(c, 0, h, float(c.w), 2 * h, rgb(221, 0, 0));
    fillRect(c, 0, 2 * h, float(c.w), float(c.h), rgb(255, 206, 0));
}

void france(Canvas& c, TextRenderer&) {
    const float w = float(c.w) / 3;
    fillRect(c, 0, 0, w, float(c.h), rgb(0, 38, 150));
    fillRect(c, w, 0, 2 * w, float(c.h), rgb(255, 255, 255));
    fillRect(c, 2 * w, 0, float(c.w), float(c.h), rgb(237, 41, 57));
}

void turkey(Canvas& c, TextRenderer&) {
    const float g = float(c.h);
    fillRect(c, 0, 0, float(c.w), g, rgb(227, 10, 23));
    const Vec2 outer{0.5f * g, 0.5f * g}, inner{0.5625f * g, 0.5f * g};
    // The larger of one distance and the negated other subtracts the inner disc from the outer. At
    // g = 128 the crescent is 14.4 thick on the left, and open on the right because the inner disc
    // reaches x = 97.6, past the outer edge at 96.
    c.fill([&](Vec2 p) { return cover(std::max(sdCircle(p, outer, 0.25f * g), -sdCircle(p, inner, 0.2f * g))); },
           [](Vec2) { return rgb(255, 255, 255); });
    // The star's circle starts a third of the height beyond the inner circle's centre.
    const Vec2 star{inner.x + g / 3 + 0.125f * g, 0.5f * g};
    // With g = 128 the star has radius 16 about x = 130.67. The ratio 0.382 between inner and
    // outer radius gives a regular five-pointed star with straight edges.
    const auto points = starPoints(star, 0.125f * g, 0.125f * g * 0.382f, 5, -kPi / 2);
    c.fill([&](Vec2 p) { return cover(sdPolygon(p, points)); }, [](Vec2) { return rgb(255, 255, 255); });
}

void saudi(Canvas& c, TextRenderer& text) {
    fillRect(c, 0, 0, float(c.w), float(c.h), rgb(0, 108, 53));
    const Rgba white = rgb(255, 255, 255);
    // The creed above, the sword below.
    const TextRenderer::Ink creed =
        text.fit("لا إله إلا الله محمد رسول الله", "Amiri Bold", int(c.w * 0.72f), int(c.h * 0.36f));
    paintMask(c, creed.mask, c.w / 2 - creed.mask.w / 2, int(c.h * 0.16f), white);
    // One s is one pixel of the finished flag, 4 on the large canvas. Subtracting a radius from a
    // segment's distance gives a bar with round ends; the blade, at 0.55 s, ends up about 1.1
    // pixels thick.
    const float y = c.h * 0.7f, s = float(c.h) / 32;
    c.fill([&](Vec2 p) { return cover(sdSegment(p, {c.w * 0.2f, y}, {c.w * 0.72f, y}) - 0.55f * s); },
           [&](Vec2) { return white; });
    c.fill([&](Vec2 p) { return cover(sdSegment(p, {c.w * 0.72f, y - 2.2f * s}, {c.w * 0.72f, y + 2.2f * s}) - 0.6f * s); },
           [&](Vec2) { return white; });
    c.fill([&](Vec2 p) { return cover(sdSegment(p, {c.w * 0.72f, y}, {c.w * 0.8f, y}) - 0.9f * s); },
           [&](Vec2) { return white; });
}

void russia(Canvas& c, TextRenderer&) {
    const float h = float(c.h) / 3;
    fillRect(c, 0, 0, float(c.w), h, rgb(255, 255, 255));
    fillRect(c, 0, h, float(c.w), 2 * h, rgb(0, 57, 166));
    fillRect(c, 0, 2 * h, float(c.w), float(c.h), rgb(213, 43, 30));
}

void china(Canvas& c, TextRenderer&) {
    fillRect(c, 0, 0, float(c.w), float(c.h), rgb(238, 28, 37));
    // Grid of 30 × 20 units.
    const float ux = float(c.w) / 30, uy = float(c.h) / 20;
    auto at = [&](float x, float y) { return Vec2{x * ux, y * uy}; };
    const Rgba yellow = rgb(255, 222, 0);
    const auto big = starPoints(at(5, 5), 3 * uy, 3 * uy * 0.382f, 5, 0);
    c.fill([&](Vec2 p) { return cover(sdPolygon(p, big)); }, [&](Vec2) { return yellow; });
    for (const Vec2 s : {Vec2{10, 2}, Vec2{12, 4}, Vec2{12, 7}, Vec2{10, 9}}) {
        // Each small star points at the large one.
        const float toward = std::atan2(5 - s.y, 5 - s.x);
        const auto pts = starPoints(at(s.x, s.y), uy, uy * 0.382f, 5, toward + kPi / 2);
        c.fill([&](Vec2 p) { return cover(sdPolygon(p, pts)); }, [&](Vec2) { return yellow; });
    }
}

Canvas flag(TextRenderer& text, FlagPainter painter, bool bright) {
    Canvas big(kW * kSs, kH * kSs);
    painter(big, text);
    Canvas c = downsample(big, kSs);
    // Measured in finished pixels, so it fits only the scaled-down canvas. The corner cut and the
    // frame share it and therefore stay aligned.
    auto shape = [](Vec2 p) { return sdRoundBox(p, {0, 0}, {float(kW), float(kH)}, 3.5f); };
    // Cloth shading: a soft gloss from the top and a gentle wave.
    c.each([&](int x, int y, Rgba& p) {
        const float wave = 0.06f * std::sin((float(x) + float(y) * 0.4f) / 7.0f);
        // Adds 0.16 at the top row and fades to nothing from row 18 on, as 18 / 32 is past 0.55.
        const float gloss = 0.16f * (1 - smoothstep(0, 0.55f, float(y) / kH));
        const float k = 1 + wave;
        p = {std::min(1.0f, p.r * k + gloss), std::min(1.0f, p.g * k + gloss), std::min(1.0f, p.b * k + gloss), p.a};
    });
    // Dimming precedes the frame so that it leaves the frame's own colour alone.
    if (!bright) {
        desaturate(c, 0.55f);
        multiply(c, 0.6f);
    }
    // Rounded corners, then a frame: light when chosen, dark otherwise.
    c.each([&](int x, int y, Rgba& p) {
        const float k = cover(shape({x + 0.5f, y + 0.5f}));
        // Colour is scaled along with alpha because the pixels are premultiplied. The cut must
        // follow the gloss, which would otherwise add light to the transparent corners.
        p = {p.r * k, p.g * k, p.b * k, p.a * k};
    });
    const Rgba frame = bright ? rgb(255, 255, 255, 0.55f) : rgb(0, 0, 0, 0.45f);
    // The line is strongest half a pixel inside the edge and fades to zero one pixel to either
    // side of that.
    c.fill([&](Vec2 p) { return clamp01(1 - std::abs(shape(p) + 0.5f)); }, [&](Vec2) { return frame; });
    if (!bright) fadeAlpha(c, 0.9f);
    return c;
}

}  // namespace

void addFlags(Registry& r) {
    const std::pair<const char*, FlagPainter> flags[] = {{"En", unionJack}, {"De", germany}, {"Fr", france},
                                                         {"Tr", turkey},    {"Ar", saudi},   {"Ru", russia},
                                                         {"Cn", china}};
    for (const auto& [code, painter] : flags) {
        // The painter is copied into the lambda under its own name, since C++17 does not allow
        // capturing a structured binding directly. The plain name, such as FlagEn, gives the dim
        // flag and FlagEnOn the bright one.
        r[std::string("Flag") + code] = [painter = painter](TextRenderer& t) { return flag(t, painter, false); };
        r[std::string("Flag") + code + "On"] = [painter = painter](TextRenderer& t) { return flag(t, painter, true); };
    }
}
