/*
 * Draws anti-aliased shapes by signed distance: a distance becomes coverage in cover, and
 * Canvas::fill passes that coverage with a straight colour to over, which blends it into
 * premultiplied pixels. Masks hold coverage that was worked out beforehand and reach the same over
 * through paintMaskWith. Clipping is done in fill and paintMaskWith, not in over or ref, so code
 * that calls those two directly must keep its coordinates in range.
 */
#pragma once

// A small software rasteriser: shapes are signed distance functions (negative
// inside, in pixels), so every edge is anti-aliased the same way at any size.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Vec2 {
    float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }
// Rows count downwards, so a positive angle turns clockwise on screen: (1, 0) by kPi / 2 lands at
// about (0, 1).
inline Vec2 rotate(Vec2 p, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
// e0 and e1 must differ, since their difference is the divisor; e0 above e1 gives a falling ramp.
// A quarter of the way along, t is 0.25 and the result 0.0625 * 2.5 = 0.156.
inline float smoothstep(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline constexpr float kPi = 3.14159265358979f;

// Straight (not premultiplied) colour, each channel 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};
inline Rgba rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
inline Rgba mix(Rgba a, Rgba b, float t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}
inline Rgba alpha(Rgba c, float a) { return {c.r, c.g, c.b, c.a * a}; }
inline Rgba shade(Rgba c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
inline float luminance(Rgba c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Colour stops along 0..1.
struct Gradient {
    std::vector<std::pair<float, Rgba>> stops;
    Rgba at(float t) const;
};

// A coverage or height field, 0..1 per pixel.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> v;
    Mask() = default;
    Mask(int width, int height) : w(width), h(height), v(std::size_t(width) * std::size_t(height), 0.0f) {}
    // Reads outside the field give 0, so a caller may look past the edges; ref has no such check
    // and needs x and y in range.
    float at(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : v[std::size_t(y) * w + x]; }
    float& ref(int x, int y) { return v[std::size_t(y) * w + x]; }
};

struct Box {
    int x0, y0, x1, y1;  // x1, y1 exclusive
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

class Canvas {
public:
    Canvas() = default;
    Canvas(int width, int height) : w(width), h(height), px(std::size_t(width) * std::size_t(height)) {}

    int w = 0, h = 0;
    std::vector<Rgba> px;  // premultiplied

    Rgba& ref(int x, int y) { return px[std::size_t(y) * w + x]; }
    const Rgba& ref(int x, int y) const { return px[std::size_t(y) * w + x]; }
    Rgba straight(int x, int y) const;
    Box bounds() const { return {0, 0, w, h}; }

    // Source-over of a straight colour at the given coverage.
    void over(int x, int y, Rgba c, float coverage) {
        const float a = c.a * coverage;
        if (a <= 0) return;
        Rgba& d = ref(x, y);
        // c is straight and d already premultiplied, so only c is weighted by its own alpha. White
        // at a = 0.5 over opaque black gives colour 0.5 and alpha 0.5 + 1 * 0.5 = 1.
        d.r = c.r * a + d.r * (1 - a);
        d.g = c.g * a + d.g * (1 - a);
        d.b = c.b * a + d.b * (1 - a);
        d.a = a + d.a * (1 - a);
    }

    // For each pixel centre p in the box: coverage(p) of paint(p).
    template <typename Coverage, typename Paint>
    void fill(Box box, Coverage coverage, Paint paint) {
        // Must come before the loops, as over does not check its coordinates. A box wholly off the
        // canvas comes back with its start at or past its end, and the loops then do nothing.
        box = clip(box);
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) {
                // Sampling at the centre keeps an edge on a whole coordinate sharp: the pixels
                // beside it are at distances -0.5 and 0.5, which cover turns into 1 and 0.
                const Vec2 p{x + 0.5f, y + 0.5f};
                const float c = coverage(p);
                if (c > 0) over(x, y, paint(p), c);
            }
    }
    template <typename Coverage, typename Paint>
    void fill(Coverage coverage, Paint paint) {
        fill(bounds(), coverage, paint);
    }

    // Runs f(x, y, premultiplied pixel&) over every pixel.
    template <typename F>
    void each(F f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f(x, y, ref(x, y));
    }

    Box clip(Box b) const { return {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, w), std::min(b.y1, h)}; }
};

// Coverage of a signed distance: a one-pixel ramp centred on the edge.
inline float cover(float d) { return clamp01(0.5f - d); }

// Signed distances.
float sdCircle(Vec2 p, Vec2 c, float r);
float sdBox(Vec2 p, Vec2 min, Vec2 max);  // sharp corners
float sdRoundBox(Vec2 p, Vec2 min, Vec2 max, float radius);
float sdSegment(Vec2 p, Vec2 a, Vec2 b);  // distance to the segment itself
float sdPolygon(Vec2 p, const std::vector<Vec2>& points);
std::vector<Vec2> starPoints(Vec2 centre, float outer, float inner, int tips, float rotation);

// Deterministic noise.
float hash01(int x, int y, std::uint32_t seed);
float valueNoise(float x, float y, std::uint32_t seed);
float fbm(float x, float y, int octaves, std::uint32_t seed);  // 0..1

// Compositing.
void drawCanvas(Canvas& dst, const Canvas& src, int dx, int dy, float opacity = 1);
void paintMask(Canvas& dst, const Mask& mask, int dx, int dy, Rgba colour);
template <typename Paint>
void paintMaskWith(Canvas& dst, const Mask& mask, int dx, int dy, Paint paint) {
    for (int y = 0; y < mask.h; ++y)
        for (int x = 0; x < mask.w; ++x) {
            // dx and dy may be negative or push the mask past the far edge; each target pixel is
            // tested before it is drawn.
            const int tx = dx + x, ty = dy + y;
            const float m = mask.at(x, y);
            // paint gets the position inside the mask, not on the canvas, so a gradient moves
            // along with the mask.
            if (m > 0 && tx >= 0 && ty >= 0 && tx < dst.w && ty < dst.h) dst.over(tx, ty, paint(Vec2{float(x), float(y)}), m);
        }
}

Mask blur(const Mask& m, int radius, int passes = 3);
Mask pad(const Mask& m, int border);
void desaturate(Canvas& c, float amount);
void multiply(Canvas& c, float k);       // colour only
void fadeAlpha(Canvas& c, float k);       // opacity
void addGrain(Canvas& c, float amount, std::uint32_t seed, Box box);

Canvas downsample(const Canvas& big, int factor);
Canvas resize(const Canvas& src, int width, int height);  // area average

bool writePng(const std::string& path, const Canvas& c, int channels);
Canvas readPng(const std::string& path);
