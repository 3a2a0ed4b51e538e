// Side-bar, field and account-row icons: flat line-and-solid shapes on a
// 21-unit grid.

#include "tools/asset_generator/art.h"

namespace {

// A head and shoulders; shoulders are a disc cut flat at the bottom.
float person(Vec2 q, Vec2 head, float headR, Vec2 body, float bodyR, float bottom) {
    const float h = sdCircle(q, head, headR);
    // Taking the larger distance keeps only the part of the disc above bottom. For the login
    // figure the disc's top is at 20.6 - 7.6 = 13.0 and the cut at 18.6.
    const float b = std::max(sdCircle(q, body, bodyR), q.y - bottom);
    // Leave a thin gap between head and shoulders.
    return std::min(h, std::max(b, -(sdCircle(q, head, headR + 1.1f))));
}

// The width is split evenly about r: radius 3.7 and width 1.9 cover distances 2.75 to 4.65 from
// the centre.
float ring(Vec2 q, Vec2 c, float r, float width) { return std::abs(sdCircle(q, c, r)) - width / 2; }

// Signed distance in grid units, negative inside the glyph. Throughout, min joins shapes, max
// intersects them, and max with a negated distance cuts one out of another.
float glyphSd(Glyph g, Vec2 q) {
    switch (g) {
    case Glyph::Accounts: {
        const float front = person(q, {12.6f, 7.6f}, 3.3f, {12.6f, 19.4f}, 6.6f, 18.2f);
        const float back = person(q, {6.9f, 6.4f}, 2.6f, {6.9f, 16.4f}, 5.0f, 15.4f);
        // The back figure stops short of the front one.
        const float gap = std::max(back, -(front - 1.3f));
        return std::min(front, gap);
    }
    case Glyph::Login: return person(q, {10.5f, 6.9f}, 3.9f, {10.5f, 20.6f}, 7.6f, 18.6f);
    case Glyph::Password: {
        const float body = sdRoundBox(q, {4.5f, 9.3f}, {16.5f, 18.8f}, 2.2f);
        const float shackle = std::max(ring(q, {10.5f, 8.0f}, 3.7f, 1.9f), q.y - 9.5f);
        // These straight pieces continue the arch: their x ranges match the ring's, 10.5 - 4.65 =
        // 5.85 to 10.5 - 2.75 = 7.75 on the left. They run to 9.8, overlapping the body that
        // starts at 9.3.
        const float legs = std::min(sdBox(q, {5.85f, 7.8f}, {7.75f, 9.8f}), sdBox(q, {13.25f, 7.8f}, {15.15f, 9.8f}));
        const float hole = std::min(sdCircle(q, {10.5f, 13.0f}, 1.45f), sdBox(q, {9.85f, 13.0f}, {11.15f, 16.2f}));
        return std::max(std::min({body, shackle, legs}), -hole);
    }
    case Glyph::General: {
        // Three sliders with their knobs cut out of the tracks.
        float d = 1e9f;
        const float rows[3] = {5.5f, 10.5f, 15.5f}, knobs[3] = {7.0f, 14.0f, 9.5f};
        for (int i = 0; i < 3; ++i) {
            const float track = sdSegment(q, {3.2f, rows[i]}, {17.8f, rows[i]}) - 0.8f;
            const float knob = sdCircle(q, {knobs[i], rows[i]}, 2.3f);
            // The track loses a disc of radius 2.3 + 0.9 = 3.2 before the knob of radius 2.3 is
            // added, so a 0.9 gap surrounds each knob.
            d = std::min({d, std::max(track, -(knob - 0.9f)), knob});
        }
        return d;
    }
    case Glyph::Connection: {
        // A globe: outline, equator, one meridian ellipse.
        const Vec2 c{10.5f, 10.5f};
        const float outline = ring(q, c, 7.6f, 1.6f);
        const float inside = sdCircle(q, c, 7.6f);
        const float equator = std::max(std::abs(q.y - c.y) - 0.7f, inside);
        // Folding the height twice draws two lines with one expression, at y = 6.5 and y = 14.5.
        const float tropics = std::max(std::abs(std::abs(q.y - c.y) - 4.0f) - 0.6f, inside);
        const Vec2 e{(q.x - c.x) / 3.4f, (q.y - c.y) / 7.6f};
        // Multiplying by 3.4 turns the normalised value back into grid units along x. It is exact
        // only at the equator; towards the poles the line grows thicker, and inside clips it to
        // the globe.
        const float meridian = std::max((std::abs(length(e) - 1.0f) * 3.4f) - 0.75f, inside);
        return std::min({outline, equator, tropics, meridian});
    }
    case Glyph::GameConfig: {
        // A game pad: body with grips, a cross on the left, two buttons on the right.
        const float body = std::min({sdRoundBox(q, {2.5f, 6.0f}, {18.5f, 14.5f}, 3.8f), sdCircle(q, {5.6f, 13.6f}, 3.4f),
                                     sdCircle(q, {15.4f, 13.6f}, 3.4f)});
        const float cross = std::min(sdBox(q, {5.0f, 9.35f}, {9.6f, 10.95f}), sdBox(q, {6.5f, 7.85f}, {8.1f, 12.45f}));
        const float buttons = std::min(sdCircle(q, {13.4f, 9.0f}, 1.15f), sdCircle(q, {15.6f, 11.3f}, 1.15f));
        // The cross and buttons are cut right through, so whatever lies behind shows in them.
        return std::max(body, -std::min(cross, buttons));
    }
    }
    // A huge distance means far outside, so a glyph without a case draws nothing.
    return 1e9f;
}

Canvas glyphIcon(Glyph g, Rgba colour) {
    Canvas c(21, 21);
    drawGlyph(c, g, {0, 0}, 1, colour);
    return c;
}

Canvas accountCard(TextRenderer&) {
    Canvas c(20, 20);
    auto card = [](Vec2 p) { return sdRoundBox(p, {1.0f, 3.0f}, {19.0f, 17.0f}, 2.6f); };
    c.fill([&](Vec2 p) { return cover(card(p)); }, [](Vec2 p) { return mix(rgb(48, 146, 158, 0.55f), rgb(24, 96, 110, 0.55f), p.y / 20); });
    c.fill([&](Vec2 p) { return clamp01(1.2f - std::abs(card(p) + 0.6f)); }, [](Vec2) { return rgb(96, 214, 222); });
    const Rgba ink = rgb(214, 246, 248);
    auto personSd = [](Vec2 p) { return person(p, {6.6f, 8.1f}, 2.2f, {6.6f, 16.3f}, 4.0f, 14.6f); };
    c.fill([&](Vec2 p) { return cover(personSd(p)); }, [&](Vec2) { return ink; });
    // Each pair is a line's height and its right end; the last stops at 13.8 to look like a short
    // line of text.
    for (const auto& [y, end] : {std::pair{7.8f, 16.0f}, std::pair{10.6f, 16.0f}, std::pair{13.4f, 13.8f}})
        c.fill([&, y = y, end = end](Vec2 p) { return cover(sdSegment(p, {11.2f, y}, {end, y}) - 0.7f); },
               [&](Vec2) { return alpha(ink, 0.85f); });
    return c;
}

}  // namespace

void drawGlyph(Canvas& c, Glyph g, Vec2 origin, float scale, Rgba colour) {
    // Points are divided by scale to reach the grid, and the distance is multiplied back into
    // pixels so edges stay equally soft at any size. The scale must not be zero.
    auto sd = [&](Vec2 p) { return glyphSd(g, (p - origin) * (1 / scale)) * scale; };
    // Limits the work to the glyph's square plus a small margin for soft edges and the shadow. At
    // origin 0 and scale 1 it runs from -1 to 23.
    const Box box{int(origin.x) - 1, int(origin.y) - 1, int(origin.x + 21 * scale) + 2, int(origin.y + 21 * scale) + 2};
    // A faint shadow underneath keeps the glyph crisp on light and dark rows.
    c.fill(box, [&](Vec2 p) { return cover(sd(p - Vec2{0, 0.8f * scale})) * 0.35f; }, [](Vec2) { return rgb(0, 0, 0); });
    // The white takes the colour's own alpha, so the mix lightens the top without changing its
    // opacity.
    const Rgba top = mix(colour, rgb(255, 255, 255, colour.a), 0.18f);
    c.fill(box, [&](Vec2 p) { return cover(sd(p)); }, [&](Vec2 p) {
        return mix(top, colour, clamp01((p.y - origin.y) / (21 * scale)));
    });
}

void addIcons(Registry& r) {
    r["IconAccounts"] = [](TextRenderer&) { return glyphIcon(Glyph::Accounts, rgb(92, 206, 214)); };
    r["IconGameConfig"] = [](TextRenderer&) { return glyphIcon(Glyph::GameConfig, palette::icon); };
    r["IconConnection"] = [](TextRenderer&) { return glyphIcon(Glyph::Connection, palette::icon); };
    r["IconGeneral"] = [](TextRenderer&) { return glyphIcon(Glyph::General, palette::icon); };
    r["IconLogin"] = [](TextRenderer&) { return glyphIcon(Glyph::Login, rgb(170, 182, 194)); };
    r["IconPassword"] = [](TextRenderer&) { return glyphIcon(Glyph::Password, rgb(170, 182, 194)); };
    // accountCard already has the signature the registry calls, so it needs no lambda.
    r["IconAccount"] = accountCard;
}
