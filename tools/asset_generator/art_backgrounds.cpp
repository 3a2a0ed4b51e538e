// The three screen backgrounds. Main and login share a night scene: a misty
// valley under a moon, ridges fading into fog, a castle with lit windows and
// drifting embers. The screens' own panels are laid over it where their
// widgets sit; the settings window is a calmer panel layout.

#include "tools/asset_generator/art.h"

namespace {

constexpr int kW = 1113, kH = 608;

// What differs between the night scenes. Each layer adds its own offset to seed, so layers get
// different noise while a given seed gives the same picture again.
struct Scene {
    Vec2 moon;
    float moonR;
    float castleX;
    float castleScale;
    std::uint32_t seed;
};

// Ridged 1D noise: sharp peaks, soft valleys.
float ridgeHeight(float x, float freq, std::uint32_t seed) {
    float h = 0, a = 1, norm = 0, f = freq;
    for (int i = 0; i < 6; ++i) {
        float n = valueNoise(x * f, 3.7f * float(i), seed + std::uint32_t(i) * 31U);
        // The fold puts a crest where the noise crosses its middle: n = 0.5 gives 1, while 0.25
        // and 0.75 both give 0.5. Squaring then lowers that 0.5 to 0.25, which narrows the peak.
        n = 1 - std::abs(2 * n - 1);
        h += a * n * n;
        norm += a;
        a *= 0.48f;
        f *= 2.13f;
    }
    // Dividing by the summed weights keeps the result within 0 to 1 for noise in that range, so a
    // caller's amp is the largest possible rise.
    return h / norm;
}

struct Ridge {
    std::vector<float> y;  // top of the layer per column
    // Columns outside the table take the nearest end value. The table must not be empty; makeRidge
    // fills it with kW entries.
    float at(float x) const { return y[std::size_t(std::clamp(int(x), 0, int(y.size()) - 1))]; }
};

// Rows count downward, so the noise is subtracted to raise the crest: base 350 with amp 150 keeps
// it between rows 200 and 350.
Ridge makeRidge(float base, float amp, float freq, std::uint32_t seed) {
    Ridge r;
    for (int x = 0; x < kW; ++x) r.y.push_back(base - amp * ridgeHeight(float(x) + 0.5f, freq, seed));
    return r;
}

// Fills from the crest to the bottom of the canvas, hiding whatever was painted there before, so
// ridges must be drawn from far to near. depth is the number of pixels over which top turns into
// bottom.
void fillRidge(Canvas& c, const Ridge& r, Rgba rim, Rgba top, Rgba bottom, float depth, std::uint32_t seed) {
    for (int x = 0; x < kW; ++x) {
        const float ry = r.y[std::size_t(x)];
        for (int y = std::max(0, int(ry) - 1); y < kH; ++y) {
            const float py = float(y) + 0.5f;
            // Partial coverage smooths the crest. With ry = 200.3, row 199 gives -0.3 and is
            // skipped, row 200 gives 0.7 and row 201 is full; this is why the loop starts a row
            // early.
            const float cov = clamp01(py - ry + 0.5f);
            if (cov <= 0) continue;
            const float t = clamp01((py - ry) / depth);
            Rgba col = mix(top, bottom, t);
            // Rocky texture and a thin lit edge along the crest.
            const float rock = fbm(float(x) / 40.0f, py / 18.0f, 4, seed) - 0.5f;
            col = shade(col, 1 + rock * 0.35f);
            // Mixed in after the rock shading so the texture does not darken the edge. The weight
            // is 0.6 at the crest and about 0.22 at 2.2 pixels below; a partly covered pixel just
            // above it stays under 0.76, so mix is never pushed past rim.
            col = mix(col, rim, std::exp(-(py - ry) / 2.2f) * 0.6f);
            c.over(x, y, col, cov);
        }
    }
}

void fogBand(Canvas& c, float y0, float y1, Rgba colour, float strength, std::uint32_t seed) {
    // The box is 40 pixels larger than the band above and below, the same distance over which the
    // fog fades, so no hard edge shows. Change the two together.
    c.fill(Box{0, int(y0) - 40, kW, int(y1) + 40}, [&](Vec2 p) {
        const float band = smoothstep(y0 - 40, y0, p.y) * (1 - smoothstep(y1, y1 + 40, p.y));
        // Dividing x by far more than y stretches the noise sideways into long, flat wisps.
        const float n = fbm(p.x / 220.0f, p.y / 36.0f, 5, seed);
        return band * strength * smoothstep(0.3f, 0.75f, n);
    }, [&](Vec2) { return colour; });
}

// Painted back to front: the opaque gradient must come first, and the clouds last so that they can
// veil the stars and the moon.
void sky(Canvas& c, const Scene& s) {
    const Gradient g{{{0.0f, rgb(6, 9, 15)},
                      {0.28f, rgb(11, 20, 30)},
                      {0.52f, rgb(24, 42, 52)},
                      {0.64f, rgb(44, 66, 72)},
                      {1.0f, rgb(20, 28, 34)}}};
    c.fill([](Vec2) { return 1.0f; }, [&](Vec2 p) { return g.at(p.y / kH); });
    // Stars where the sky is dark.
    c.fill(Box{0, 0, kW, 300}, [&](Vec2 p) {
        // One hash both picks the star and sets its brightness. Only values from 0.9965 up count,
        // and the rest of the range is rescaled to 0 to 1: h = 0.99825 gives 0.5, which at row 150
        // becomes 0.5 * 0.5 * 0.9 = 0.225. Stars fade out entirely by row 300, where the box ends.
        const float h = hash01(int(p.x), int(p.y), s.seed + 5);
        if (h < 0.9965f) return 0.0f;
        return (h - 0.9965f) / 0.0035f * (1 - p.y / 300) * 0.9f;
    }, [](Vec2) { return rgb(220, 235, 255); });
    // Moon halo, then the moon with faint maria.
    c.fill([&](Vec2 p) {
        // Clamping to zero inside the disc keeps the halo level there. A wide, weak falloff and a
        // short, stronger one add up to 0.58 at the rim.
        const float d = std::max(0.0f, length(p - s.moon) - s.moonR);
        return 0.28f * std::exp(-d / 140) + 0.3f * std::exp(-d / 26);
    }, [](Vec2) { return rgb(150, 214, 220); });
    c.fill(Box{int(s.moon.x - s.moonR - 2), int(s.moon.y - s.moonR - 2), int(s.moon.x + s.moonR + 3), int(s.moon.y + s.moonR + 3)},
           [&](Vec2 p) { return cover(sdCircle(p, s.moon, s.moonR)); }, [&](Vec2 p) {
               const float maria = smoothstep(0.45f, 0.7f, fbm(p.x / 16, p.y / 16, 4, s.seed + 9));
               // Runs from 0 at the centre to 1 at the rim, where the square term takes off 18% of
               // the brightness; halfway out it takes only 4.5%.
               const float limb = length(p - s.moon) / s.moonR;
               Rgba col = mix(rgb(238, 244, 236), rgb(196, 212, 210), maria * 0.7f);
               return shade(col, 1 - 0.18f * limb * limb);
           });
    // Clouds: dark bands lit at their edges near the moon.
    c.fill(Box{0, 0, kW, 380}, [&](Vec2 p) {
        const float n = fbm(p.x / 300.0f, p.y / 46.0f, 6, s.seed + 13);
        // Clouds thin out from row 180 and are gone at 380, the lower edge of the box.
        return smoothstep(0.5f, 0.78f, n) * (1 - smoothstep(180, 380, p.y)) * 0.75f;
    }, [&](Vec2 p) {
        const float lit = std::exp(-std::max(0.0f, length(p - s.moon) - s.moonR) / 120);
        return mix(rgb(10, 16, 24), rgb(120, 170, 180), lit * 0.55f);
    });
}

// A castle of towers and walls, standing on (x, base).
void castle(Canvas& c, float cx, float base, float k, std::uint32_t seed) {
    // Measures are in castle units, which k turns into pixels: dx is the left edge relative to cx,
    // h the wall height above base, and roof the height added on top.
    struct Tower {
        float dx, w, h, roof;
    };
    const Tower towers[] = {{-92, 16, 62, 24}, {-62, 22, 104, 40}, {-26, 30, 150, 58},
                            {10, 20, 118, 44}, {40, 26, 84, 34},  {74, 14, 56, 22}};
    // Taking the smallest distance joins walls, battlements, roofs and spires into one shape. It
    // is covered once, so no seams appear where soft edges of separate parts would meet.
    auto sd = [&](Vec2 p) {
        // The wall goes 40 units below base because the ridge painted afterwards hides its foot,
        // and the ground may dip to either side of cx.
        float d = sdBox(p, {cx - 100 * k, base - 46 * k}, {cx + 86 * k, base + 40 * k});
        // Battlements along the wall.
        for (float x = -98; x < 84; x += 8) d = std::min(d, sdBox(p, {cx + x * k, base - 52 * k}, {cx + (x + 4) * k, base - 45 * k}));
        for (const Tower& t : towers) {
            const float x0 = cx + t.dx * k, x1 = x0 + t.w * k, top = base - t.h * k;
            d = std::min(d, sdBox(p, {x0, top}, {x1, base}));
            // The eaves stick out 3 units on each side, and the roof's foot lies half a pixel
            // inside the tower to close the joint.
            const std::vector<Vec2> roof{{x0 - 3 * k, top + 0.5f}, {(x0 + x1) / 2, top - t.roof * k}, {x1 + 3 * k, top + 0.5f}};
            d = std::min(d, sdPolygon(p, roof));
            // A thin spire with a pennant.
            const Vec2 tip{(x0 + x1) / 2, top - t.roof * k};
            d = std::min(d, sdSegment(p, tip, tip - Vec2{0, 10 * k}) - 0.6f * k);
        }
        return d;
    };
    // Must enclose everything sd describes, or the shape is cut off. The tallest tower needs 150 +
    // 58 + 10 = 218 units above base, so 230 leaves a little room.
    const Box box{int(cx - 110 * k), int(base - 230 * k), int(cx + 100 * k), int(base + 45 * k)};
    c.fill(box, [&](Vec2 p) { return cover(sd(p)); }, [&](Vec2 p) {
        // Lit by the moon from the upper left: faint rim on the left faces.
        const float n = fbm(p.x / 6, p.y / 6, 3, seed) - 0.5f;
        // The blend factor is 1 at base and 0 from 160 units up, so the stone gets darker toward
        // the foot; 80 units up it is 0.5.
        return shade(mix(rgb(30, 42, 50), rgb(18, 25, 31), clamp01((base - p.y) / (-160 * k) + 1)), 1 + n * 0.2f);
    });
    // Windows, warm against the cold night.
    for (const Tower& t : towers) {
        const float x0 = cx + t.dx * k, x1 = x0 + t.w * k, top = base - t.h * k;
        // Windows start 12 units below the tower top and stop before the lowest 20 units. A tower
        // 62 units high gets places at 50 and 28 units above base; the next, at 6, is too low.
        for (float wy = top + 12 * k; wy < base - 20 * k; wy += 22 * k) {
            // Leaves roughly a third of the places dark. The choice depends on position and seed
            // only, so it does not change between runs.
            if (hash01(int(x0), int(wy), seed) < 0.35f) continue;
            const Vec2 wc{(x0 + x1) / 2, wy};
            // The glow goes down first so the pane stays bright on top of it. Both boxes are in
            // fixed pixels while the shapes grow with k, so a much larger castle needs larger
            // boxes.
            c.fill(Box{int(wc.x) - 12, int(wc.y) - 12, int(wc.x) + 13, int(wc.y) + 13},
                   [&](Vec2 p) { return std::exp(-length(p - wc) / (3.0f * k)) * 0.5f; },
                   [](Vec2) { return rgb(255, 150, 60); });
            c.fill(Box{int(wc.x) - 4, int(wc.y) - 6, int(wc.x) + 5, int(wc.y) + 6},
                   [&](Vec2 p) { return cover(sdRoundBox(p, wc - Vec2{1.3f * k, 3.2f * k}, wc + Vec2{1.3f * k, 3.2f * k}, 1.2f * k)); },
                   [](Vec2) { return rgb(255, 206, 120); });
        }
    }
}

void pines(Canvas& c, const Ridge& r, float x0, float x1, Rgba colour, std::uint32_t seed) {
    // The step varies from 5 to 14 pixels by hash and is never zero, so the loop always advances.
    for (float x = x0; x < x1; x += 5 + 9 * hash01(int(x), 3, seed)) {
        const float h = 14 + 22 * hash01(int(x), 7, seed);
        // Sunk 4 pixels below the crest, so the ridge must be filled after the trees to cover
        // their feet.
        const float base = r.at(x) + 4;
        const float w = h * 0.34f;
        std::vector<Vec2> tree;
        // Three tiers, each a little narrower.
        for (int i = 0; i < 3; ++i) {
            // Each tier starts below the tip of the one before, so no gaps show. In shares of h,
            // counting the extra 0.08 at the tip, they span 0 to 0.43, 0.32 to 0.73 and 0.64 to
            // 1.03.
            const float ty = base - h * (0.35f + 0.3f * float(i)), by = base - h * 0.32f * float(i);
            const float hw = w * (1 - 0.25f * float(i));
            const std::vector<Vec2> tier{{x - hw, by}, {x, ty - h * 0.08f}, {x + hw, by}};
            c.fill(Box{int(x - hw) - 1, int(ty - h * 0.1f) - 1, int(x + hw) + 2, int(by) + 2},
                   [&](Vec2 p) { return cover(sdPolygon(p, tier)); }, [&](Vec2) { return colour; });
        }
        c.fill(Box{int(x) - 2, int(base - 6), int(x) + 3, int(base + 2)},
               [&](Vec2 p) { return cover(sdBox(p, {x - 0.8f, base - 6}, {x + 0.8f, base + 2})); }, [&](Vec2) { return colour; });
    }
}

void embers(Canvas& c, Box area, int count, std::uint32_t seed) {
    for (int i = 0; i < count; ++i) {
        const Vec2 e{area.x0 + hash01(i, 1, seed) * float(area.width()), area.y0 + hash01(i, 2, seed) * float(area.height())};
        // Multiplying two hashes favours small values: the radius can reach 1.8 but averages about
        // 0.8, giving many specks and few large embers.
        const float r = 0.5f + 1.3f * hash01(i, 3, seed) * hash01(i, 4, seed);
        const float bright = 0.4f + 0.6f * hash01(i, 5, seed);
        c.fill(Box{int(e.x) - 10, int(e.y) - 10, int(e.x) + 11, int(e.y) + 11},
               [&](Vec2 p) { return std::exp(-std::max(0.0f, length(p - e) - r) / 3.0f) * 0.45f * bright; },
               [](Vec2) { return rgb(255, 110, 40); });
        c.fill(Box{int(e.x) - 3, int(e.y) - 3, int(e.x) + 4, int(e.y) + 4}, [&](Vec2 p) { return cover(length(p - e) - r) * bright; },
               [](Vec2) { return rgb(255, 214, 150); });
    }
}

void vignette(Canvas& c, float strength) {
    c.each([&](int x, int y, Rgba& p) {
        const float dx = (float(x) / kW - 0.5f) * 2, dy = (float(y) / kH - 0.5f) * 2;
        // Distances up to 0.55 are left untouched. A corner lies at sqrt(0.8 + 1), about 1.34, so
        // strength 0.55 leaves it roughly half its brightness. The 0.8 softens the darkening
        // toward the sides.
        const float k = 1 - strength * smoothstep(0.55f, 1.5f, std::sqrt(dx * dx * 0.8f + dy * dy));
        p.r *= k;
        p.g *= k;
        p.b *= k;
    });
}

// Layers go from far to near, each covering the feet of what stands behind it. The vignette comes
// last here, but before the callers add panels and lettering, so those are not darkened.
Canvas scene(const Scene& s) {
    Canvas c(kW, kH);
    sky(c, s);
    const Ridge far = makeRidge(350, 150, 1 / 190.0f, s.seed + 21);
    fillRidge(c, far, rgb(96, 130, 138), rgb(50, 72, 80), rgb(40, 58, 66), 140, s.seed + 22);
    fogBand(c, 290, 400, rgb(90, 124, 130), 0.45f, s.seed + 23);
    const Ridge mid = makeRidge(430, 110, 1 / 150.0f, s.seed + 31);
    // Drawn before the ridge it stands on, with base 8 pixels under the crest, so that fillRidge
    // buries the foot of the walls.
    castle(c, s.castleX, mid.at(s.castleX) + 8, s.castleScale, s.seed + 33);
    fillRidge(c, mid, rgb(70, 96, 104), rgb(26, 38, 46), rgb(18, 26, 32), 120, s.seed + 32);
    fogBand(c, 380, 470, rgb(70, 100, 108), 0.38f, s.seed + 34);
    const Ridge near = makeRidge(540, 90, 1 / 120.0f, s.seed + 41);
    pines(c, near, 0, kW, rgb(9, 13, 17), s.seed + 43);
    fillRidge(c, near, rgb(40, 56, 62), rgb(12, 17, 22), rgb(7, 9, 12), 80, s.seed + 42);
    embers(c, {0, 300, kW, kH}, 90, s.seed + 51);
    vignette(c, 0.55f);
    return c;
}

// A dark band that fades in from `from` to full strength at `to`.
void shadeBand(Canvas& c, float from, float to, float strength, Rgba colour) {
    // The box reaches the bottom of the canvas, so everything below `to` keeps the full strength.
    c.fill(Box{0, int(std::min(from, to)), kW, kH}, [&](Vec2 p) { return smoothstep(from, to, p.y) * strength; },
           [&](Vec2) { return colour; });
}

// A thin horizontal line that fades out at both ends.
void fadedLine(Canvas& c, float x0, float x1, float y, Rgba colour) {
    // Needs x0 < x1, for both the box and the division. A y ending in .5 lies on a row of pixel
    // centres and gives one sharp row; a whole y would spread over two rows at half strength. Each
    // end fades over a fifth of the length.
    c.fill(Box{int(x0), int(y) - 1, int(x1) + 1, int(y) + 2}, [&](Vec2 p) {
        const float t = (p.x - x0) / (x1 - x0);
        return clamp01(1 - std::abs(p.y - y)) * smoothstep(0, 0.2f, t) * (1 - smoothstep(0.8f, 1, t));
    }, [&](Vec2) { return colour; });
}

Canvas mainBackground(TextRenderer& text) {
    Canvas c = scene({{912, 112}, 44, 930, 0.95f, 1000});
    // Top strip behind the window buttons and the version line.
    c.fill(Box{0, 0, kW, 70}, [](Vec2 p) { return (1 - smoothstep(0, 70, p.y)) * 0.55f; }, [](Vec2) { return rgb(4, 6, 9); });
    // News and servers read on a dark veil over the left side.
    c.fill(Box{0, 40, 700, 470}, [](Vec2 p) {
        // Full strength up to x = 300 and nothing from 640. At x = 470, in the middle rows, side
        // is 0.5 and the veil 0.39.
        const float side = 1 - smoothstep(300, 640, p.x);
        const float rows = smoothstep(40, 75, p.y) * (1 - smoothstep(440, 470, p.y));
        return side * rows * 0.78f;
    }, [](Vec2) { return rgb(6, 9, 13); });
    // Accent under the news caption and a divider above the servers.
    c.fill(Box{34, 84, 42, 104}, [](Vec2 p) { return cover(sdBox(p, {35, 87}, {38, 101})); }, [](Vec2) { return rgb(15, 192, 204); });
    fadedLine(c, 36, 430, 118.5f, rgb(15, 192, 204, 0.55f));
    fadedLine(c, 28, 430, 310.5f, rgb(255, 255, 255, 0.12f));
    fadedLine(c, 28, 430, 387.5f, rgb(255, 255, 255, 0.08f));

    // The lower panel: progress, link buttons and PLAY.
    shadeBand(c, 436, 486, 0.86f, rgb(7, 9, 13));
    fadedLine(c, 0, kW, 460.5f, rgb(15, 192, 204, 0.45f));
    // The glow shares row 460.5 with the line above and fades from the middle of the window to
    // nothing at both sides.
    c.fill(Box{0, 455, kW, 468}, [](Vec2 p) { return std::exp(-std::abs(p.y - 460.5f) / 2.5f) * 0.25f *
                                                     (1 - std::abs(p.x / kW - 0.5f) * 2); },
           [](Vec2) { return rgb(15, 192, 204); });
    // A soft glow where PLAY sits.
    c.fill(Box{720, 440, kW, kH}, [](Vec2 p) { return std::exp(-length((p - Vec2{969, 533}) * 1.0f) / 90) * 0.3f; },
           [](Vec2) { return rgb(20, 170, 180); });
    // Applied before the logo, so the lettering is drawn over the grain.
    addGrain(c, 0.018f, 77, c.bounds());

    drawLogo(c, text, {690, 205}, 58, true);
    return c;
}

Canvas loginBackground(TextRenderer& text) {
    Canvas c = scene({{214, 126}, 38, 930, 0.8f, 2000});
    c.fill(Box{0, 0, kW, 70}, [](Vec2 p) { return (1 - smoothstep(0, 70, p.y)) * 0.55f; }, [](Vec2) { return rgb(4, 6, 9); });
    // The sign-in card: a dark glass panel with a teal edge on top.
    const Vec2 min{314, 132}, max{784, 550};
    // The card's one outline: shadow, body, border and highlights all measure from it, so moving
    // min or max moves them together. Distances are negative inside.
    auto card = [&](Vec2 p) { return sdRoundBox(p, min, max, 14); };
    // Must precede the body, which covers the middle of the shadow. At the edge of the shifted
    // shape the shadow has half its strength.
    softShadow(c, card, {0, 10}, 26, rgb(0, 0, 0, 0.6f));
    c.fill([&](Vec2 p) { return cover(card(p)); }, [&](Vec2 p) {
        return mix(rgb(16, 21, 29, 0.9f), rgb(9, 12, 17, 0.94f), (p.y - min.y) / (max.y - min.y));
    });
    // Peaks half a pixel inside the edge and drops to zero one pixel either way, which makes a
    // border one pixel wide.
    c.fill([&](Vec2 p) { return clamp01(1 - std::abs(card(p) + 0.5f)); }, [](Vec2 p) {
        return mix(rgb(255, 255, 255, 0.16f), rgb(255, 255, 255, 0.05f), (p.y - 132) / 420);
    });
    c.fill(Box{314, 128, 785, 140}, [&](Vec2 p) {
        const float t = (p.x - min.x) / (max.x - min.x);
        return clamp01(1.6f - std::abs(card(p) + 0.8f)) * (p.y < 140 ? 1.0f : 0.0f) * (1 - std::abs(t - 0.5f) * 2);
    }, [](Vec2) { return rgb(30, 214, 224); });
    c.fill(Box{314, 132, 785, 260}, [&](Vec2 p) {
        // Shrinking x makes the glow an ellipse: 150 pixels sideways dims it as much as 60 pixels
        // down. The card's coverage keeps it from spilling out.
        const Vec2 d = p - Vec2{549, 132};
        return cover(card(p)) * std::exp(-length({d.x * 0.4f, d.y}) / 60) * 0.12f;
    }, [](Vec2) { return rgb(40, 200, 210); });
    // Divider between the title row and the fields.
    fadedLine(c, 350, 748, 203.5f, rgb(255, 255, 255, 0.10f));
    addGrain(c, 0.018f, 78, c.bounds());
    drawLogo(c, text, {549, 76}, 40, false);
    return c;
}

// The column captions in one language, held as plain pointers, so the strings must outlive the
// drawing call; the literals passed below do.
struct Header {
    const char* login;
    const char* status;
    const char* autorun;
    const char* del;
};

Canvas settingsBackground(TextRenderer& text, const Header& header) {
    Canvas c(kW, kH);
    c.fill([](Vec2) { return 1.0f; }, [](Vec2 p) { return mix(rgb(24, 27, 36), rgb(15, 17, 23), p.y / kH); });
    // A distant ridge, barely there, for depth.
    const Ridge ridge = makeRidge(640, 200, 1 / 230.0f, 3100);
    // Painted opaque on its own canvas and then blended at 35%, so that rock, rim and body fade as
    // one. The crest lies between rows 440 and 640, so parts of it can fall below the picture.
    Canvas hills(kW, kH);
    fillRidge(hills, ridge, rgb(60, 90, 100), rgb(34, 50, 60), rgb(20, 26, 34), 200, 3101);
    drawCanvas(c, hills, 0, 0, 0.35f);
    c.fill([](Vec2 p) { return std::exp(-length(p - Vec2{820, 700}) / 380) * 0.18f; }, [](Vec2) { return rgb(15, 160, 170); });
    addGrain(c, 0.016f, 79, c.bounds());

    // Top strip.
    c.fill(Box{0, 0, kW, 41}, [](Vec2) { return 1.0f; }, [](Vec2 p) { return mix(rgb(12, 14, 19, 0.9f), rgb(14, 16, 22, 0.9f), p.y / 41); });
    fadedLine(c, 255, kW, 40.5f, rgb(255, 255, 255, 0.07f));

    // Side bar: flat, so its entries blend into it; the chosen one stands out.
    c.fill(Box{0, 0, 255, kH}, [](Vec2) { return 1.0f; }, [](Vec2) { return palette::sidebar; });
    // Here 255 is a boundary between columns, so columns 254 and 255 each get half weight, a
    // softer edge than a single sharp column.
    c.fill(Box{254, 0, 256, kH}, [](Vec2 p) { return clamp01(1 - std::abs(p.x - 255)); }, [](Vec2) { return rgb(0, 0, 0, 0.5f); });
    c.fill(Box{0, 0, 255, 92}, [](Vec2 p) { return (1 - p.y / 92) * 0.35f; }, [](Vec2) { return rgb(12, 14, 19); });
    // The centre at row 640 is below the canvas, so only the upper part of the glow shows.
    c.fill(Box{0, 300, 255, kH}, [](Vec2 p) { return std::exp(-length(p - Vec2{127, 640}) / 160) * 0.22f; },
           [](Vec2) { return rgb(15, 192, 204); });
    drawLogo(c, text, {127, 58}, 22, false);

    // Add-account section.
    const Vec2 secMin{264, 98}, secMax{1094, 200};
    auto section = [&](Vec2 p) { return sdRoundBox(p, secMin, secMax, 8); };
    c.fill([&](Vec2 p) { return cover(section(p)); }, [](Vec2) { return rgb(255, 255, 255, 0.025f); });
    c.fill([&](Vec2 p) { return clamp01(1 - std::abs(section(p) + 0.5f)); }, [](Vec2) { return rgb(255, 255, 255, 0.06f); });

    // Column header of the account list, lined up with the rows' columns.
    const Vec2 hMin{270, 226}, hMax{1070, 256};
    c.fill([&](Vec2 p) { return cover(sdRoundBox(p, hMin, hMax, 4)); }, [](Vec2 p) {
        return mix(rgb(46, 50, 66, 0.85f), rgb(36, 39, 52, 0.85f), (p.y - 226) / 30);
    });
    c.fill(Box{270, 254, 1070, 257}, [](Vec2 p) { return clamp01(1 - std::abs(p.y - 255.5f)); }, [](Vec2) { return rgb(15, 192, 204, 0.45f); });
    const Rgba ink = rgb(150, 168, 178);
    auto put = [&](const char* word, float x, bool centred) {
        const TextRenderer::Ink t = text.render(word, "Montserrat SemiBold", 13, 0.04f);
        // x is the middle of the caption when centred, otherwise its left edge: a word 40 pixels
        // wide at 829 starts at 809.
        const int left = centred ? int(x - float(t.mask.w) / 2) : int(x);
        // Align on the baseline: the ink's top within the line box keeps letters level.
        paintMask(c, t.mask, left, 233 + t.inkTop, ink);
    };
    put(header.login, 320, false);
    put(header.status, 829, true);
    put(header.autorun, 917, true);
    put(header.del, 1005, true);

    // The list well and a footer line above Cancel and OK.
    auto well = [](Vec2 p) { return sdRoundBox(p, {268, 262}, {1088, 522}, 6); };
    c.fill([&](Vec2 p) { return cover(well(p)); }, [](Vec2) { return rgb(0, 0, 0, 0.2f); });
    c.fill([&](Vec2 p) { return clamp01(1 - std::abs(well(p) + 0.5f)); }, [](Vec2) { return rgb(255, 255, 255, 0.05f); });
    fadedLine(c, 264, 1094, 540.5f, rgb(255, 255, 255, 0.08f));
    return c;
}

}  // namespace

// Builds the logo from one padded mask painted several times at the same origin, each pass over
// the last: shadow, outline, then gold.
void drawLogo(Canvas& c, TextRenderer& text, Vec2 centre, float capHeight, bool subtitle) {
    // A width limit of 4000 is far beyond the canvas, so in practice capHeight alone decides the
    // size.
    const TextRenderer::Ink word = text.fit("HALVORY", "Amiri Bold", 4000, int(capHeight), 0.12f);
    const int border = 14;
    // The margin gives the blurs room to spread beyond the letters. Later positions must allow for
    // it, as the gold gradient and the subtitle do.
    const Mask m = pad(word.mask, border);
    const int ox = int(centre.x) - m.w / 2, oy = int(centre.y) - m.h / 2;

    // Shadow and a dark outline give it weight over any background.
    paintMask(c, blur(m, int(capHeight / 10) + 1), ox, oy + int(capHeight / 14), rgb(0, 0, 0, 0.75f));
    Mask outline = blur(m, std::max(1, int(capHeight / 40)), 2);
    // Blurring spreads the letters and the factor of 4 hardens the result: anything with a
    // coverage of 0.25 or more becomes solid, leaving a rim around each letter.
    for (float& v : outline.v) v = clamp01(v * 4);
    paintMask(c, outline, ox, oy, rgb(28, 18, 6, 0.95f));

    // Gold with a bevel lit from the upper left.
    const Mask height = blur(m, std::max(1, int(capHeight / 30)), 2);
    const Gradient gold{{{0.0f, rgb(255, 242, 196)},
                         {0.42f, rgb(232, 186, 96)},
                         {0.5f, rgb(164, 110, 42)},
                         {0.62f, rgb(214, 164, 82)},
                         {1.0f, rgb(250, 214, 140)}}};
    paintMaskWith(c, m, ox, oy, [&](Vec2 p) {
        const int x = int(p.x), y = int(p.y);
        const float gx = height.at(x + 1, y) - height.at(x - 1, y), gy = height.at(x, y + 1) - height.at(x, y - 1);
        const float light = std::clamp((-gx * 0.6f - gy * 0.8f) * 4, -1.0f, 1.0f);
        // Here p is relative to the padded mask, so taking off the margin makes the gradient run
        // from 0 at the top of the letters to 1 at their foot.
        Rgba col = gold.at((p.y - border) / float(word.mask.h));
        return light > 0 ? mix(col, rgb(255, 252, 235), light * 0.6f) : mix(col, rgb(70, 40, 10), -light * 0.45f);
    });

    if (!subtitle) return;
    const TextRenderer::Ink sub = text.fit("QUELMAR", "Montserrat SemiBold", 400, int(capHeight * 0.2f), 0.6f);
    // Measured from the foot of the letters, not of the padded mask. With capHeight 58 the gap is
    // 17 pixels and the subtitle at most 11 high.
    const int sy = oy + border + word.mask.h + int(capHeight * 0.3f);
    const int sx = int(centre.x) - sub.mask.w / 2;
    paintMask(c, sub.mask, sx, sy, rgb(176, 204, 210, 0.9f));
    const float ly = float(sy) + float(sub.mask.h) / 2;
    for (const float side : {-1.0f, 1.0f}) {
        const float inner = centre.x + side * (float(sub.mask.w) / 2 + 14), outer = inner + side * capHeight * 1.6f;
        // On the left side outer is smaller than inner, so the ends are sorted to give fadedLine
        // the order it needs.
        fadedLine(c, std::min(inner, outer), std::max(inner, outer), ly, rgb(222, 178, 98, 0.8f));
        // Lies 4 pixels from the line's inner end toward the text, which puts its centre 10 pixels
        // from the subtitle.
        const Vec2 d{inner - side * 4, ly};
        const std::vector<Vec2> diamond{{d.x, d.y - 3}, {d.x + 3, d.y}, {d.x, d.y + 3}, {d.x - 3, d.y}};
        c.fill(Box{int(d.x) - 4, int(d.y) - 4, int(d.x) + 5, int(d.y) + 5}, [&](Vec2 p) { return cover(sdPolygon(p, diamond)); },
               [](Vec2) { return rgb(232, 190, 110); });
    }
}

// Only stores the painters; drawing happens when one is called with a TextRenderer. Both settings
// pictures come from one function, so a layout change reaches them both and only the captions
// differ.
void addBackgrounds(Registry& r) {
    r["MainBackground"] = mainBackground;
    r["LoginBackground"] = loginBackground;
    r["SettingsBackground"] = [](TextRenderer& t) { return settingsBackground(t, {"Login", "Status", "Autorun", "Delete"}); };
    r["SettingsBackgroundRu"] = [](TextRenderer& t) {
        return settingsBackground(t, {"Логин", "Статус", "Автозапуск", "Удалить"});
    };
}
