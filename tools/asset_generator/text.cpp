/*
 * Turns text into coverage masks by running pango-view once per rendering and reading back the PNG
 * it writes. setup has to run first, since it sets the working folder and the environment
 * variables the child process inherits. render trims the result to its ink, and fit calls render
 * repeatedly to find a size. Failures are thrown as std::runtime_error or as filesystem errors.
 */
#include "tools/asset_generator/text.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stb/stb_image.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Starts the program directly, without a shell, so spaces and quotes in a text arrive unchanged
// within one argument. args must hold at least the program name.
void run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay alive and unchanged until the
    // process is started.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0] + " (install it with: sudo bash scripts/setup.sh)");
    int status = 0;
    // Waiting here means the output picture is finished by the time render opens it.
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure too, as WIFEXITED is false then.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

// Quotes can stay as they are because the text goes between tags, not into an attribute.
std::string escapeMarkup(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

void TextRenderer::setup(const std::string& work, const std::vector<std::string>& fontFiles) {
    workDir = work;
    const fs::path fonts = fs::path(work) / "fonts";
    // Starting empty drops fonts of an earlier run, and create_symlink would throw on a name that
    // already exists. Links are removed without touching the font files they point to.
    fs::remove_all(fonts);
    fs::create_directories(fonts);
    for (const std::string& f : fontFiles) {
        if (!fs::exists(f)) throw std::runtime_error("font file missing: " + f + " (run: sudo bash scripts/setup.sh)");
        // The target has to be absolute, since a relative one would be resolved from the folder of
        // the link.
        fs::create_symlink(fs::absolute(f), fonts / fs::path(f).filename());
    }
    const fs::path conf = fs::path(work) / "fonts.conf";
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>" << fonts.string() << "</dir>\n"
        << "  <cachedir>" << (fs::path(work) / "fontconfig-cache").string() << "</cachedir>\n"
        << "</fontconfig>\n";
    // Flushes the configuration to disk before any child process reads it.
    out.close();
    // The 1 overrides a value from the caller's environment. It changes this whole process, and
    // run hands it on through environ.
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    // pango-view reads --text in the locale's encoding; without a locale that
    // is ASCII and it refuses the texts that are not. Debian always has C.UTF-8.
    setenv("LC_ALL", "C.UTF-8", 1);
}

TextRenderer::Ink TextRenderer::render(const std::string& text, const std::string& font, float px,
                                       float letterSpacingEm) {
    const std::string file = (fs::path(workDir) / ("text" + std::to_string(counter++) + ".png")).string();
    char size[32];
    std::snprintf(size, sizeof size, "%.2f", double(px));
    std::vector<std::string> args{"pango-view",
                                  "-q",
                                  "--pixels",
                                  "--font=" + font + " " + size,
                                  "--background=transparent",
                                  "--foreground=#ffffff",
                                  "--margin=0",
                                  "--antialias=gray",
                                  "--hinting=none",
                                  "--hint-metrics=off",
                                  "--output=" + file};
    if (letterSpacingEm != 0) {
        args.push_back("--markup");
        // Pango counts in 1/1024 units, so 0.5 em at 16 px becomes 8192. Only this branch is
        // parsed as markup, so only here is the text escaped.
        args.push_back("--text=<span letter_spacing=\"" + std::to_string(int(letterSpacingEm * px * 1024)) + "\">" +
                       escapeMarkup(text) + "</span>");
    } else {
        args.push_back("--text=" + text);
    }
    run(args);

    int w = 0, h = 0, n = 0;
    // Asking for 4 channels fixes the layout whatever the PNG holds, so alpha is at offset 3.
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    if (!data) throw std::runtime_error("pango-view wrote no image for \"" + text + "\"");
    fs::remove(file);
    // The bounds start inside out; if no pixel has ink, x1 stays -1, which is the test for blank
    // text below.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (data[(y * w + x) * 4 + 3] > 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    Ink ink;
    ink.lineHeight = h;
    ink.px = px;
    if (x1 < 0) {
        // stb's buffer has no owner that would release it, so it is freed before the throw.
        stbi_image_free(data);
        throw std::runtime_error("no ink for \"" + text + "\" in " + font);
    }
    ink.inkTop = y0;
    ink.mask = Mask(x1 - x0 + 1, y1 - y0 + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) ink.mask.ref(x - x0, y - y0) = data[(y * w + x) * 4 + 3] / 255.0f;
    stbi_image_free(data);
    return ink;
}

TextRenderer::Ink TextRenderer::fit(const std::string& text, const std::string& font, int maxW, int maxH,
                                    float letterSpacingEm) {
    // Measure once large, then walk down from the estimate until the ink fits.
    const float probe = 48;
    const Ink big = render(text, font, probe, letterSpacingEm);
    // The tighter side decides: ink of 240 by 40 for a space of 100 by 30 gives 48 * 0.4167 = 20,
    // then 20.8 with 4% added, as ink does not scale exactly with size.
    float px = probe * std::min(float(maxW) / float(big.mask.w), float(maxH) / float(big.mask.h)) * 1.04f;
    // Each try is 1.5% smaller and runs pango-view again. The first that fits is the largest of
    // the sizes tried; the fortieth is at about 0.58 of the plain estimate.
    for (int i = 0; i < 40; ++i, px *= 0.985f) {
        Ink ink = render(text, font, px, letterSpacingEm);
        if (ink.mask.w <= maxW && ink.mask.h <= maxH) return ink;
    }
    throw std::runtime_error("\"" + text + "\" does not fit " + std::to_string(maxW) + "x" + std::to_string(maxH));
}
