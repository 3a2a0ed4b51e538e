/*
 * Checks the embedded font files by parsing their bytes with stb_truetype and looking up glyphs.
 * Each test goes through parse for the font and, for non-Latin texts, through codePoints to turn
 * UTF-8 into code points. The Arabic texts also pass through FriBidi first, because the font must
 * hold the shaped forms and not merely the plain letters. A glyph index of 0 means the font lacks
 * the character, so the coverage checks compare against 0.
 */
#include <fribidi.h>
#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <cstdio>
#include <string>
#include <vector>

#include "assets/embedded_images.h"

namespace {

// The returned info keeps a pointer into font.ttf instead of a copy, so it is usable as long as
// the embedded bytes exist.
stbtt_fontinfo parse(FontFile file) {
    const EmbeddedFont& font = embeddedFont(file);
    stbtt_fontinfo info{};
    // A font collection would report its number of faces; exactly one means that index 0 below is
    // the whole file.
    EXPECT_EQ(stbtt_GetNumberOfFonts(font.ttf), 1);
    EXPECT_TRUE(stbtt_InitFont(&info, font.ttf, stbtt_GetFontOffsetForIndex(font.ttf, 0)));
    return info;
}

// The English full name (name ID 4) from the Windows Unicode name record.
std::string fullName(const stbtt_fontinfo& info) {
    // The name is not NUL-terminated and length counts bytes, two per character. When no record
    // matches, the pointer is null and the loop does not run, so the empty result fails the
    // caller's comparison.
    int length = 0;
    const char* utf16 = stbtt_GetFontNameString(&info, &length, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                                STBTT_MS_LANG_ENGLISH, 4);
    std::string name;
    for (int i = 0; utf16 && i + 1 < length; i += 2) name += utf16[i + 1];  // big-endian, ASCII here
    return name;
}

std::u32string codePoints(const std::string& utf8) {
    // UTF-8 uses at least one byte per code point, so the input size is always room enough; n cuts
    // off the unused tail.
    std::vector<FriBidiChar> out(utf8.size() + 1);
    const FriBidiStrIndex n =
        fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, utf8.c_str(), FriBidiStrIndex(utf8.size()), out.data());
    return {out.begin(), out.begin() + n};
}

std::string hex(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
    return buffer;
}

struct Face {
    FontFile file;
    const char* fullName;
    // False skips the Cyrillic glyph check for this face.
    bool cyrillic;  // Russian texts are drawn with it
};

const Face kFaces[] = {
    {FontFile::OpenSansSemiBold, "Open Sans SemiBold", true},
    {FontFile::OpenSansLight, "Open Sans Light", true},
    {FontFile::OpenSansRegular, "Open Sans Regular", true},
    {FontFile::MontserratMedium, "Montserrat Medium", true},
    {FontFile::MontserratRegular, "Montserrat Regular", true},
    {FontFile::MontserratSemiBold, "Montserrat SemiBold", true},
    {FontFile::ArabicBold, "Amiri Bold", false},
    {FontFile::ChineseSubset, "WenQuanYi Micro Hei", false},
};

TEST(EmbeddedFonts, EachFileIsTheFaceItIsNamedAfter) {
    // A font added to the enum without a row here stops the test.
    ASSERT_EQ(std::size(kFaces), std::size_t(kFontFileCount));
    for (const Face& face : kFaces) {
        SCOPED_TRACE(face.fullName);
        const stbtt_fontinfo info = parse(face.file);
        EXPECT_EQ(fullName(info), face.fullName);
        // Covers printable ASCII from ! to ~; the space before it has no shape to check.
        for (char32_t c = 0x21; c <= 0x7E; ++c) EXPECT_NE(stbtt_FindGlyphIndex(&info, int(c)), 0) << hex(c);
        if (!face.cyrillic) continue;
        for (const char32_t c : codePoints("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"))
            EXPECT_NE(stbtt_FindGlyphIndex(&info, int(c)), 0) << hex(c);
    }
}

// Every Chinese interface text, as the screens show it.
const char* const kChineseTexts[] = {
    "    授权书   ", "   登记注册     ", "帐户不存在/登录名或密码无效.", "记住帐户", "登入", "忘记密码?", "重置密码",
    "无需更新", "已安装更新", "文件安装完成", "所有文件都已到位", "检查更新...", "检查更新", "文件下载", "解压缩文件",
    "出的", "帐目", "一般事务", "连接", "Quelmar 配置；配置", "保存您的帐户进一步自动登录到游戏.", "添加新帐户",
    "登录名或密码无效.", "添加", "取消", "好的",
};

TEST(EmbeddedFonts, ChineseSubsetCoversTheChineseTextsAndStaysSmall) {
    const stbtt_fontinfo info = parse(FontFile::ChineseSubset);
    for (const char* text : kChineseTexts)
        for (const char32_t c : codePoints(text))
            if (c != U' ') {
                EXPECT_NE(stbtt_FindGlyphIndex(&info, int(c)), 0) << hex(c) << " of " << text;
            }
    // Both limits catch a full font put in place of the subset: fewer than 400 glyphs and under
    // 102400 bytes.
    EXPECT_LT(info.numGlyphs, 400);
    EXPECT_LT(embeddedFont(FontFile::ChineseSubset).size, 100u * 1024);
}

TEST(EmbeddedFonts, ArabicFontHasThePresentationForms) {
    const stbtt_fontinfo info = parse(FontFile::ArabicBold);
    // This range holds the isolated, final, initial and medial letter shapes, ending with the
    // lam-alef ligatures.
    for (char32_t c = 0xFE80; c <= 0xFEFC; ++c) EXPECT_NE(stbtt_FindGlyphIndex(&info, int(c)), 0) << hex(c);
}

// The Arabic texts drawn as text, shaped and reordered the way the screens do
// it before drawing: every resulting character must have a glyph.
TEST(EmbeddedFonts, ShapedArabicTextsHaveEveryGlyph) {
    const char* const texts[] = {
        "لا يوجد تحديث مطلوب", "التحديث مثبت", "اكتمل تثبيت الملف", "جميع الملفات في مكانها",
        "جاري التوصيل بالخادم...", "وضع غير متصل بالشبكة", "التحقق من وجود تحديثات...", "تحميل الملفات",
        "تفريغ الملفات", "من", "الحسابات", "الأساسية", "اتصال", "إضافة", "إلغاء", "حسنا",
    };
    const stbtt_fontinfo info = parse(FontFile::ArabicBold);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::u32string logical = codePoints(text);
        std::vector<FriBidiChar> in(logical.begin(), logical.end()), visual(logical.size());
        FriBidiParType direction = FRIBIDI_PAR_RTL;
        // Returns 0 on failure. The three null arguments are optional outputs for positions and
        // embedding levels, which are not needed here.
        ASSERT_NE(fribidi_log2vis(in.data(), FriBidiStrIndex(in.size()), &direction, visual.data(), nullptr, nullptr,
                                  nullptr),
                  0);
        bool shaped = false;
        for (const FriBidiChar c : visual) {
            // Plain Arabic letters lie around U+0600, below this range, so one hit proves that
            // shaping replaced letters by presentation forms. Without this check, unshaped text
            // could pass on its plain glyphs alone.
            shaped = shaped || (c >= 0xFB50 && c <= 0xFEFC);
            EXPECT_NE(stbtt_FindGlyphIndex(&info, int(c)), 0) << hex(c);
        }
        EXPECT_TRUE(shaped);
    }
}

}  // namespace
