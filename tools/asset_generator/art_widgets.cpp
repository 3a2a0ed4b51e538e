// Buttons, the progress bar and the small marks the widgets draw.

#include "tools/asset_generator/art.h"

namespace {

// ---- Progress bar -------------------------------------------------------------

// The bar ends in an arrow point; the fill sits 3 pixels inside the track.
std::vector<Vec2> arrow(float left, float top, float right, float bottom) {
    // The tip takes half the height, so its slopes run at 45 degrees: for the outer track, 0.5 to
    // 29.5, mid is 15, point is 14.5 and the taper starts at x = 775.
    const float mid = (top + bottom) * 0.5f, point = (bottom - top) * 0.5f;
    return {{left, top}, {right - point, top}, {right, mid}, {right - point, bottom}, {left, bottom}};
}

Canvas progressTrack(TextRenderer&) {
    Canvas c(790, 30);
    // Both outlines start at x = -20, left of the canvas, so the blunt end is cut off and shows no
    // rim. The inner tip is 3 pixels shorter, but measured across a 45 degree slope that is about
    // 2.1, close to the 2 pixels at the top and bottom.
    const auto outer = arrow(-20, 0.5f, 789.5f, 29.5f);
    const auto inner = arrow(-20, 2.5f, 786.5f, 27.5f);
    auto sdOuter = [&](Vec2 p) { return sdPolygon(p, outer); };
    auto sdInner = [&](Vec2 p) { return sdPolygon(p, inner); };
    // Rim, then a recessed groove with a shadow along its top edge.
    c.fill([&](Vec2 p) { return cover(sdOuter(p)); }, [](Vec2 p) {
        return mix(rgb(58, 66, 78), rgb(30, 35, 44), p.y / 30);
    });
    c.fill([&](Vec2 p) { return cover(sdInner(p)); }, [](Vec2 p) {
        const float t = (p.y - 2.5f) / 25;
        return mix(rgb(6, 8, 12), rgb(17, 21, 28), smoothstep(0, 1, t));
    });
    // The shadow has strength 0.7 at the groove's top edge and about 0.26 after 3.5 pixels. Above
    // that edge the exponential would grow past 1, so the groove's coverage has to limit it.
    c.fill([&](Vec2 p) { return cover(sdInner(p)) * std::exp(-(p.y - 2.5f) / 3.5f) * 0.7f; },
           [](Vec2) { return rgb(0, 0, 0); });
    // Faint diagonal hatching, like an engraved groove.
    c.fill([&](Vec2 p) {
        const float s = std::fmod(p.x + p.y + 400.0f, 9.0f);
        return cover(sdInner(p)) * (s < 1.2f ? 0.05f : 0.0f);
    }, [](Vec2) { return rgb(120, 150, 170); });
    return c;
}

Canvas progressFill(TextRenderer&) {
    Canvas c(790, 30);
    // Uses the track's coordinates: the groove spans 2.5 to 27.5 with its tip at 786.5, which
    // leaves half a pixel free at top, bottom and tip. Change both outlines together.
    const auto shape = arrow(-20, 3, 786, 27);
    auto sd = [&](Vec2 p) { return sdPolygon(p, shape); };
    // Stops have to be in rising order, as Gradient::at takes the first one at or above the
    // position asked for.
    const Gradient body{{{0.0f, rgb(92, 238, 236)}, {0.22f, rgb(34, 200, 208)}, {0.6f, rgb(14, 140, 156)},
                         {1.0f, rgb(8, 88, 106)}}};
    c.fill([&](Vec2 p) { return cover(sd(p)); }, [&](Vec2 p) {
        Rgba col = body.at((p.y - 3) / 24);
        // Darker towards the start, brightest at the point.
        return shade(col, 0.72f + 0.28f * smoothstep(0, 790, p.x));
    });
    // Moving stripes and a glossy upper half.
    c.fill([&](Vec2 p) {
        // The 900 keeps the argument positive: at x = 0, y = 30 it would be -27, fmod would return
        // a negative remainder, and s < 9 would then tint that whole corner instead of striping
        // it.
        const float s = std::fmod(p.x - p.y * 0.9f + 900.0f, 22.0f);
        return cover(sd(p)) * (s < 9 ? 0.07f : 0.0f);
    }, [](Vec2) { return rgb(255, 255, 255); });
    // The gloss falls from 0.16 at y = 3 to 0 at y = 14, so the cut-off there leaves no visible
    // step.
    c.fill([&](Vec2 p) { return cover(sd(p)) * (p.y < 14 ? 0.16f * (1 - (p.y - 3) / 11) : 0.0f); },
           [](Vec2) { return rgb(255, 255, 255); });
    // A bright line along the top and a hot glow at the point.
    c.fill([&](Vec2 p) { return cover(sd(p)) * std::max(0.0f, 1 - std::abs(p.y - 4.0f)) * 0.5f; },
           [](Vec2) { return rgb(200, 255, 255); });
    c.fill([&](Vec2 p) { return cover(sd(p)) * std::exp(-(786 - p.x) / 26) * 0.55f; },
           [](Vec2) { return rgb(190, 255, 252); });
    return c;
}

Canvas progressCap(TextRenderer&) {
    Canvas c(39, 32);
    c.fill([](Vec2) { return 1.0f; }, [](Vec2 p) { return mix(rgb(18, 22, 28), rgb(11, 14, 19), p.y / 32); });
    // A thin grey edge with a small rivet where the bar leaves the block.
    c.fill([](Vec2 p) { return clamp01(1 - std::abs(p.x - 37.5f)); }, [](Vec2 p) {
        return mix(rgb(120, 128, 140), rgb(70, 76, 86), p.y / 32);
    });
    c.fill([](Vec2 p) { return clamp01(1 - std::abs(p.x - 36.5f)) * 0.6f; }, [](Vec2) { return rgb(0, 0, 0); });
    c.fill([](Vec2 p) { return cover(sdCircle(p, {30, 16}, 2.2f)); }, [](Vec2 p) {
        return mix(rgb(150, 160, 172), rgb(60, 66, 76), (p.y - 13.8f) / 4.4f);
    });
    return c;
}

// ---- PLAY ---------------------------------------------------------------------

enum class PlayState { Normal, Hover, Disabled };

// Paints back to front, so the order of the layers matters: glow and shadow, rim, body, gloss,
// texture, lettering. The states share one geometry and differ in colours and strengths, so
// exchanging their images moves nothing.
Canvas play(TextRenderer& text, PlayState state) {
    Canvas c(246, 113);
    const Vec2 min{9, 9}, max{237, 104};
    auto face = [&](Vec2 p) { return sdRoundBox(p, min, max, 12); };
    // Inset by 3 pixels: the body painted through it covers the middle of the rim colour and
    // leaves a 3 pixel frame.
    auto inner = [&](Vec2 p) { return sdRoundBox(p, min + Vec2{3, 3}, max - Vec2{3, 3}, 9.5f); };

    if (state == PlayState::Hover) outerGlow(c, face, 4.0f, rgb(40, 220, 226, 0.42f));
    else if (state == PlayState::Normal) outerGlow(c, face, 3.0f, rgb(20, 170, 180, 0.22f));
    softShadow(c, face, {0, 3}, 4, rgb(0, 0, 0, 0.55f));

    // The switch has to set both gradients and both text colours for every state, since an empty
    // Gradient yields a default Rgba at any position. Normal keeps the sheen given here; the other
    // two replace it.
    Gradient rim, body;
    Rgba textTop, textBottom;
    float sheen = 0.12f;
    switch (state) {
    case PlayState::Normal:
        rim = {{{0, rgb(150, 236, 236)}, {0.5f, rgb(24, 120, 132)}, {1, rgb(8, 52, 62)}}};
        body = {{{0, rgb(44, 204, 210)}, {0.45f, rgb(16, 142, 156)}, {1, rgb(8, 84, 100)}}};
        textTop = rgb(255, 255, 255);
        textBottom = rgb(206, 246, 246);
        break;
    case PlayState::Hover:
        rim = {{{0, rgb(200, 255, 252)}, {0.5f, rgb(40, 170, 180)}, {1, rgb(10, 72, 84)}}};
        body = {{{0, rgb(86, 232, 234)}, {0.45f, rgb(26, 176, 188)}, {1, rgb(10, 108, 124)}}};
        textTop = rgb(255, 255, 255);
        textBottom = rgb(236, 255, 255);
        sheen = 0.18f;
        break;
    case PlayState::Disabled:
        rim = {{{0, rgb(110, 116, 126)}, {0.5f, rgb(58, 63, 72)}, {1, rgb(30, 33, 40)}}};
        body = {{{0, rgb(76, 82, 92)}, {0.45f, rgb(54, 59, 68)}, {1, rgb(36, 40, 47)}}};
        textTop = rgb(150, 156, 166, 0.85f);
        textBottom = rgb(118, 124, 134, 0.85f);
        sheen = 0.05f;
        break;
    }
    c.fill([&](Vec2 p) { return cover(face(p)); }, [&](Vec2 p) { return rim.at((p.y - min.y) / (max.y - min.y)); });
    c.fill([&](Vec2 p) { return cover(inner(p)); }, [&](Vec2 p) {
        Rgba col = body.at((p.y - min.y - 3) / (max.y - min.y - 6));
        // A soft light from above the middle of the face.
        const float spot = std::exp(-length((p - Vec2{123, 20}) * 1.0f) / 90);
        return mix(col, rgb(255, 255, 255), spot * (state == PlayState::Disabled ? 0.05f : 0.18f));
    });
    // Glossy upper half with a curved lower edge.
    c.fill([&](Vec2 p) {
        // The parabola puts the edge at y = 50 in the middle and near 39 at x = 12, so the gloss
        // bulges downwards. Its strength also fades with depth, from 1 at y = 9 to 0.18 at y = 50.
        const float curve = 50 - 0.0009f * (p.x - 123) * (p.x - 123);
        return cover(inner(p)) * cover(p.y - curve) * sheen * (1 - (p.y - min.y) / 50);
    }, [](Vec2) { return rgb(255, 255, 255); });
    // Fine texture and a dark inner edge at the bottom.
    c.fill([&](Vec2 p) { return cover(inner(p)) * hash01(int(p.x), int(p.y), 77) * 0.06f; },
           [](Vec2) { return rgb(255, 255, 255); });
    // d is negative inside, so the exponential is 1 on the edge and about 0.37 at 2.5 pixels in.
    // It follows the nearest edge and so darkens the whole border, the bottom included.
    c.fill([&](Vec2 p) {
        const float d = inner(p);
        return cover(d) * std::exp(d / 2.5f) * 0.35f;
    }, [](Vec2) { return rgb(0, 20, 26); });

    // Lettering with a drop shadow.
    const TextRenderer::Ink word = text.fit("PLAY", "Montserrat SemiBold", 150, 34, 0.16f);
    // Centres the word on (123, 57), the canvas's middle column and, to within half a pixel, the
    // face's middle row. Integer division rounds odd sizes: a mask 81 wide starts at 83.
    const int tx = 123 - word.mask.w / 2, ty = 57 - word.mask.h / 2;
    // blur returns a mask of the size it was given, so the padding makes room for the soft edge,
    // which would otherwise be cut off at the letters' bounds.
    const Mask shadow = blur(pad(word.mask, 6), 2);
    // Taking off the 6 pixels of padding lines the shadow up with the word, and the + 2 then drops
    // it.
    paintMask(c, shadow, tx - 6, ty - 6 + 2, rgb(0, 30, 36, state == PlayState::Disabled ? 0.35f : 0.6f));
    if (state == PlayState::Hover) paintMask(c, blur(pad(word.mask, 8), 4), tx - 8, ty - 8, rgb(200, 255, 255, 0.5f));
    paintMaskWith(c, word.mask, tx, ty, [&](Vec2 p) { return mix(textTop, textBottom, p.y / float(word.mask.h)); });

    // Small diamonds beside the word.
    for (const float side : {-1.0f, 1.0f}) {
        // The diamonds keep 16 pixels from the word's ends: for a word 120 wide they sit at x = 47
        // and 199.
        const Vec2 d{123 + side * (float(word.mask.w) / 2 + 16), 57};
        const std::vector<Vec2> diamond{{d.x, d.y - 4.5f}, {d.x + 4.5f, d.y}, {d.x, d.y + 4.5f}, {d.x - 4.5f, d.y}};
        c.fill([&](Vec2 p) { return cover(sdPolygon(p, diamond)); }, [&](Vec2) { return alpha(textBottom, 0.8f); });
        c.fill([&](Vec2 p) {
            // The line starts 8 pixels outside the diamond's centre and runs 18 further out,
            // fading from full at x0 to nothing at x1.
            const float x0 = d.x + side * 8, x1 = d.x + side * 26;
            return cover(sdSegment(p, {x0, d.y}, {x1, d.y}) - 0.5f) * (1 - std::abs(p.x - x0) / 18);
        }, [&](Vec2) { return alpha(textBottom, 0.55f); });
    }
    return c;
}

// ---- LOG IN, the link buttons and CHECK FILES -----------------------------------

Canvas loginButton(bool hover) {
    // The face fills the canvas but for half a pixel, so hover shows through brighter colours
    // inside the face, not through an outer glow.
    Canvas c(191, 46);
    auto face = [](Vec2 p) { return sdRoundBox(p, {0.5f, 0.5f}, {190.5f, 45.5f}, 6); };
    const Gradient body = hover ? Gradient{{{0, rgb(52, 212, 218)}, {0.5f, rgb(22, 160, 174)}, {1, rgb(12, 112, 128)}}}
                                : Gradient{{{0, rgb(34, 178, 188)}, {0.5f, rgb(16, 132, 146)}, {1, rgb(10, 90, 106)}}};
    c.fill([&](Vec2 p) { return cover(face(p)); }, [&](Vec2 p) { return body.at(p.y / 46); });
    c.fill([&](Vec2 p) {
        const float curve = 22 - 0.0006f * (p.x - 95) * (p.x - 95);
        return cover(face(p)) * cover(p.y - curve) * (hover ? 0.16f : 0.11f);
    }, [](Vec2) { return rgb(255, 255, 255); });
    if (hover)
        c.fill([&](Vec2 p) { return cover(face(p)) * std::exp(-length((p - Vec2{95, 46}) * 1.0f) / 60) * 0.3f; },
               [](Vec2) { return rgb(170, 255, 250); });
    // Bevel: light top edge, dark bottom edge, thin rim.
    c.fill([&](Vec2 p) { return cover(face(p)) * clamp01(1.5f - std::abs(p.y - 1.8f)) * 0.5f; },
           [](Vec2) { return rgb(200, 255, 255); });
    c.fill([&](Vec2 p) { return cover(face(p)) * clamp01(1.5f - std::abs(p.y - 44.2f)) * 0.45f; },
           [](Vec2) { return rgb(0, 30, 40); });
    // face(p) + 0.5 is 0 half a pixel inside the edge, so this traces a thin outline centred
    // there, round the corners too.
    c.fill([&](Vec2 p) { return clamp01(1 - std::abs(face(p) + 0.5f)); },
           [&](Vec2 p) { return mix(rgb(120, 240, 240, hover ? 0.9f : 0.7f), rgb(6, 60, 72, 0.9f), p.y / 46); });
    return c;
}

// A 113 × h face with a soft shadow filling the 4 pixels right and below.
Canvas shadowedButton(int height, const Gradient& body, Rgba border, Rgba highlight) {
    // height is that of the whole canvas, shadow included: 33 gives a face from y = 0.5 to 28.5.
    Canvas c(117, height);
    const Vec2 max{112.5f, float(height) - 4.5f};
    auto face = [&](Vec2 p) { return sdRoundBox(p, {0.5f, 0.5f}, max, 4); };
    // Sampling the face at p minus 3.5 moves the shadow 3.5 pixels right and down. The face is
    // painted next and hides all but the strip beyond it.
    c.fill([&](Vec2 p) { return smoothstep(2.2f, -1.5f, face(p - Vec2{3.5f, 3.5f})) * 0.55f; },
           [](Vec2) { return rgb(0, 0, 0); });
    c.fill([&](Vec2 p) { return cover(face(p)); }, [&](Vec2 p) { return body.at(p.y / max.y); });
    c.fill([&](Vec2 p) { return cover(face(p)) * clamp01(1.3f - std::abs(p.y - 1.8f)); },
           [&](Vec2) { return highlight; });
    c.fill([&](Vec2 p) { return clamp01(1 - std::abs(face(p) + 0.5f)); }, [&](Vec2) { return border; });
    // Grain goes on last so that it covers every layer. It scales with alpha, which leaves empty
    // pixels empty, and the fixed seed repeats the same pattern each time.
    addGrain(c, 0.025f, 91, c.bounds());
    return c;
}

Canvas linkButton(bool hover) {
    if (hover)
        return shadowedButton(33, {{{0, rgb(62, 70, 88)}, {1, rgb(40, 46, 60)}}}, rgb(15, 192, 204, 0.75f),
                              rgb(255, 255, 255, 0.14f));
    return shadowedButton(33, {{{0, rgb(46, 51, 65)}, {1, rgb(30, 34, 44)}}}, rgb(255, 255, 255, 0.13f),
                          rgb(255, 255, 255, 0.08f));
}

Canvas checkFilesButton(bool hover) {
    if (hover)
        return shadowedButton(32, {{{0, rgb(30, 104, 114)}, {1, rgb(18, 66, 78)}}}, rgb(40, 214, 222, 0.95f),
                              rgb(190, 255, 255, 0.22f));
    return shadowedButton(32, {{{0, rgb(24, 68, 78)}, {1, rgb(15, 42, 52)}}}, rgb(31, 150, 160, 0.85f),
                          rgb(160, 240, 240, 0.12f));
}

// ---- Window buttons -------------------------------------------------------------

enum class WindowGlyph { Gear, Minimise, Close };

// Works in gear units, with p divided by scale, and multiplies the result by scale at the end so
// that callers get a distance in pixels again, whatever the gear's size.
float gearSd(Vec2 p, Vec2 c, float scale) {
    const Vec2 q = (p - c) * (1 / scale);
    float d = sdCircle(q, {0, 0}, 4.9f);
    for (int i = 0; i < 8; ++i) {
        // Turning the point back by i * 45 degrees lets one tooth on the x axis serve for all
        // eight. The tooth starts at 3.2, inside the disc of radius 4.9, so the union has no gap.
        const Vec2 r = rotate(q, -float(i) * kPi / 4);
        d = std::min(d, sdRoundBox(r, {3.2f, -1.35f}, {7.0f, 1.35f}, 0.6f));
    }
    d = std::max(d, -sdCircle(q, {0, 0}, 2.1f));
    return d * scale;
}

Canvas windowButton(WindowGlyph glyph, bool hover) {
    Canvas c(34, 28);
    if (hover) {
        const Rgba bg = glyph == WindowGlyph::Close ? rgb(200, 44, 46, 0.92f) : rgb(255, 255, 255, 0.10f);
        c.fill([](Vec2 p) { return cover(sdRoundBox(p, {2, 2}, {32, 26}, 5)); }, [&](Vec2) { return bg; });
    }
    const Rgba ink = hover ? rgb(245, 248, 250) : rgb(140, 152, 164);
    // Holds the chosen shape so that shadow and ink use the same one. Each glyph needs a case,
    // since calling an empty std::function throws.
    std::function<float(Vec2)> sd;
    switch (glyph) {
    case WindowGlyph::Gear: sd = [](Vec2 p) { return gearSd(p, {17, 14}, 1.0f); }; break;
    // A segment's distance is 0 on the line itself; taking off 0.85 turns it into a stroke 1.7
    // pixels wide with round ends.
    case WindowGlyph::Minimise: sd = [](Vec2 p) { return sdSegment(p, {12, 15}, {22, 15}) - 0.85f; }; break;
    case WindowGlyph::Close:
        sd = [](Vec2 p) {
            return std::min(sdSegment(p, {12.5f, 9.5f}, {21.5f, 18.5f}), sdSegment(p, {21.5f, 9.5f}, {12.5f, 18.5f})) -
                   0.85f;
        };
        break;
    }
    if (!hover) softShadow(c, sd, {0, 1}, 0.8f, rgb(0, 0, 0, 0.5f));
    c.fill([&](Vec2 p) { return cover(sd(p)); }, [&](Vec2) { return ink; });
    return c;
}

// ---- Small marks ----------------------------------------------------------------

Canvas newsBadge(TextRenderer& text) {
    Canvas c(31, 14);
    const std::vector<Vec2> ribbon{{0, 0}, {31, 0}, {27, 7}, {31, 14}, {0, 14}};
    auto sd = [&](Vec2 p) { return sdPolygon(p, ribbon); };
    c.fill([&](Vec2 p) { return cover(sd(p)); }, [](Vec2 p) { return mix(rgb(44, 170, 106), rgb(22, 112, 70), p.y / 14); });
    c.fill([&](Vec2 p) { return cover(sd(p)) * clamp01(1 - std::abs(p.y - 0.5f)) * 0.45f; },
           [](Vec2) { return rgb(180, 255, 210); });
    const TextRenderer::Ink word = text.fit("NEW", "Montserrat SemiBold", 21, 7, 0.06f);
    paintMask(c, word.mask, 14 - word.mask.w / 2, 4, rgb(255, 255, 255));
    return c;
}

Canvas flame(TextRenderer&) {
    Canvas c(9, 12);
    auto sd = [](Vec2 p) {
        // A drop: round base blending into a point that leans a little.
        const float base = sdCircle(p, {4.5f, 8.0f}, 3.5f);
        const std::vector<Vec2> tip{{1.3f, 7.4f}, {5.4f, 0.3f}, {7.7f, 7.4f}};
        const float point = sdPolygon(p, tip);
        // A smooth minimum: where the two distances differ by 1.5 or more, h is 0 or 1 and the
        // smaller one is returned. Where they are equal, h is 0.5 and the result is 0.375 lower,
        // which fills the crease between base and tip.
        const float k = 1.5f, h = clamp01(0.5f + 0.5f * (point - base) / k);
        return lerp(point, base, h) - k * h * (1 - h);
    };
    c.fill([&](Vec2 p) { return cover(sd(p)); }, [](Vec2 p) {
        return mix(rgb(255, 74, 36), rgb(255, 196, 70), smoothstep(2, 11, p.y));
    });
    c.fill([](Vec2 p) { return cover(sdCircle(p, {4.6f, 8.6f}, 1.7f)) * 0.9f; }, [](Vec2) { return rgb(255, 240, 170); });
    return c;
}

Canvas statusDot(bool on) {
    Canvas c(18, 18);
    const Vec2 centre{9, 9};
    // Inside radius 4.5 the maximum holds the glow at 0.45; beyond it fades to about 0.17 in 1.8
    // pixels. It comes before the discs, which cover its centre.
    if (on)
        c.fill([&](Vec2 p) { return std::exp(-std::max(0.0f, sdCircle(p, centre, 4.5f)) / 1.8f) * 0.45f; },
               [](Vec2) { return rgb(70, 210, 50); });
    c.fill([&](Vec2 p) { return cover(sdCircle(p, centre, 5.2f)); }, [&](Vec2) {
        return on ? rgb(20, 70, 16) : rgb(36, 40, 46);
    });
    c.fill([&](Vec2 p) { return cover(sdCircle(p, centre, 4.3f)); }, [&](Vec2 p) {
        const float t = clamp01(length(p - Vec2{8, 7.5f}) / 5.5f);
        return on ? mix(rgb(170, 255, 140), rgb(46, 178, 27), t) : mix(rgb(150, 156, 164), rgb(84, 90, 98), t);
    });
    return c;
}

Canvas checkbox(bool on) {
    Canvas c(18, 18);
    auto box = [](Vec2 p) { return sdRoundBox(p, {2, 2}, {16, 16}, 3); };
    if (on) {
        c.fill([&](Vec2 p) { return cover(box(p)); }, [](Vec2 p) { return mix(rgb(236, 240, 244), rgb(196, 204, 212), p.y / 18); });
        auto tick = [](Vec2 p) {
            return std::min(sdSegment(p, {5.3f, 9.2f}, {7.9f, 11.8f}), sdSegment(p, {7.9f, 11.8f}, {12.8f, 6.3f})) - 1.0f;
        };
        c.fill([&](Vec2 p) { return cover(tick(p)); }, [](Vec2) { return rgb(16, 132, 142); });
    } else {
        c.fill([&](Vec2 p) { return cover(box(p)); }, [](Vec2) { return rgb(255, 255, 255, 0.08f); });
        c.fill([&](Vec2 p) { return clamp01(1.3f - std::abs(box(p) + 0.7f)); },
               [](Vec2 p) { return mix(rgb(222, 228, 234), rgb(178, 186, 196), p.y / 18); });
    }
    return c;
}

Canvas deleteCross(bool hover) {
    Canvas c(16, 16);
    auto sd = [](Vec2 p) {
        return std::min(sdSegment(p, {4.2f, 4.2f}, {11.8f, 11.8f}), sdSegment(p, {11.8f, 4.2f}, {4.2f, 11.8f})) - 1.15f;
    };
    if (hover) outerGlow(c, sd, 1.6f, rgb(255, 70, 50, 0.35f));
    c.fill([&](Vec2 p) { return cover(sd(p)); }, [&](Vec2) { return hover ? rgb(250, 72, 58) : rgb(142, 36, 40); });
    return c;
}

}  // namespace

// The names are the link to generate, which looks up each entry of kImages here: a listed name
// without a painter, or a canvas of another size than listed, ends the run. A name registered
// twice keeps the later painter.
void addWidgets(Registry& r) {
    r["ProgressTrack"] = progressTrack;
    r["ProgressFill"] = progressFill;
    r["ProgressCap"] = progressCap;
    r["Play"] = [](TextRenderer& t) { return play(t, PlayState::Normal); };
    r["PlayHover"] = [](TextRenderer& t) { return play(t, PlayState::Hover); };
    r["PlayDisabled"] = [](TextRenderer& t) { return play(t, PlayState::Disabled); };
    r["LoginButton"] = [](TextRenderer&) { return loginButton(false); };
    r["LoginButtonHover"] = [](TextRenderer&) { return loginButton(true); };
    r["CheckFiles"] = [](TextRenderer&) { return checkFilesButton(false); };
    r["CheckFilesHover"] = [](TextRenderer&) { return checkFilesButton(true); };
    r["LinkButton"] = [](TextRenderer&) { return linkButton(false); };
    r["LinkButtonHover"] = [](TextRenderer&) { return linkButton(true); };
    r["Options"] = [](TextRenderer&) { return windowButton(WindowGlyph::Gear, false); };
    r["OptionsHover"] = [](TextRenderer&) { return windowButton(WindowGlyph::Gear, true); };
    r["Minimize"] = [](TextRenderer&) { return windowButton(WindowGlyph::Minimise, false); };
    r["MinimizeHover"] = [](TextRenderer&) { return windowButton(WindowGlyph::Minimise, true); };
    r["Close"] = [](TextRenderer&) { return windowButton(WindowGlyph::Close, false); };
    r["CloseHover"] = [](TextRenderer&) { return windowButton(WindowGlyph::Close, true); };
    r["NewsBadge"] = newsBadge;
    r["Flame"] = flame;
    r["StatusOn"] = [](TextRenderer&) { return statusDot(true); };
    r["StatusOff"] = [](TextRenderer&) { return statusDot(false); };
    r["CheckboxOn"] = [](TextRenderer&) { return checkbox(true); };
    r["CheckboxOff"] = [](TextRenderer&) { return checkbox(false); };
    r["Delete"] = [](TextRenderer&) { return deleteCross(false); };
    r["DeleteHover"] = [](TextRenderer&) { return deleteCross(true); };
}
