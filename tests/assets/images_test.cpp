/*
 * Checks the embedded PNG pictures against a table of names, sizes and channel counts, and then by
 * their pixels. decode turns a picture into RGBA, and look reduces those pixels to brightness,
 * saturation and coverage, which the tests compare with thresholds or between two states of a
 * control. The table test fixes the order of the image ids, and the range loop over the Arabic
 * text pictures relies on that order. The window icons come from a separate list and are checked
 * on their own.
 */
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "assets/embedded_images.h"

namespace {

// One row of the table; its position must equal the numeric value of id.
struct Expected {
    ImageId id;
    const char* name;
    // Channels are those stored in the PNG, not the four that decode always produces.
    int width, height, channels;
};

// The texture handles' names and sizes, in loading order.
const Expected kExpected[] = {
    {ImageId::MainBackground, "MainBackground", 1113, 608, 4},
    {ImageId::LoginBackground, "LoginBackground", 1113, 608, 3},
    {ImageId::SettingsBackground, "SettingsBackground", 1113, 608, 4},
    {ImageId::SettingsBackgroundRu, "SettingsBackgroundRu", 1113, 608, 4},
    {ImageId::ProgressTrack, "ProgressTrack", 790, 30, 4},
    {ImageId::ProgressFill, "ProgressFill", 790, 30, 4},
    {ImageId::ProgressCap, "ProgressCap", 39, 32, 4},
    {ImageId::Play, "Play", 246, 113, 4},
    {ImageId::PlayHover, "PlayHover", 246, 113, 4},
    {ImageId::PlayDisabled, "PlayDisabled", 246, 113, 4},
    {ImageId::LoginButton, "LoginButton", 191, 46, 4},
    {ImageId::LoginButtonHover, "LoginButtonHover", 191, 46, 4},
    {ImageId::CheckFiles, "CheckFiles", 117, 32, 4},
    {ImageId::CheckFilesHover, "CheckFilesHover", 117, 32, 4},
    {ImageId::LinkButton, "LinkButton", 117, 33, 4},
    {ImageId::LinkButtonHover, "LinkButtonHover", 117, 33, 4},
    {ImageId::Options, "Options", 34, 28, 4},
    {ImageId::OptionsHover, "OptionsHover", 34, 28, 4},
    {ImageId::Minimize, "Minimize", 34, 28, 4},
    {ImageId::MinimizeHover, "MinimizeHover", 34, 28, 4},
    {ImageId::Close, "Close", 34, 28, 4},
    {ImageId::CloseHover, "CloseHover", 34, 28, 4},
    {ImageId::NewsBadge, "NewsBadge", 31, 14, 4},
    {ImageId::Flame, "Flame", 9, 12, 4},
    {ImageId::IconAccounts, "IconAccounts", 21, 21, 4},
    {ImageId::IconGameConfig, "IconGameConfig", 21, 21, 4},
    {ImageId::IconConnection, "IconConnection", 21, 21, 4},
    {ImageId::IconGeneral, "IconGeneral", 21, 21, 4},
    {ImageId::IconLogin, "IconLogin", 21, 21, 4},
    {ImageId::IconPassword, "IconPassword", 21, 21, 4},
    {ImageId::IconAccount, "IconAccount", 20, 20, 4},
    {ImageId::StatusOn, "StatusOn", 18, 18, 4},
    {ImageId::StatusOff, "StatusOff", 18, 18, 4},
    {ImageId::CheckboxOn, "CheckboxOn", 18, 18, 4},
    {ImageId::CheckboxOff, "CheckboxOff", 18, 18, 4},
    {ImageId::Delete, "Delete", 16, 16, 4},
    {ImageId::DeleteHover, "DeleteHover", 16, 16, 4},
    {ImageId::FlagEn, "FlagEn", 47, 32, 4},
    {ImageId::FlagEnOn, "FlagEnOn", 47, 32, 4},
    {ImageId::FlagDe, "FlagDe", 47, 32, 4},
    {ImageId::FlagDeOn, "FlagDeOn", 47, 32, 4},
    {ImageId::FlagFr, "FlagFr", 47, 32, 4},
    {ImageId::FlagFrOn, "FlagFrOn", 47, 32, 4},
    {ImageId::FlagTr, "FlagTr", 47, 32, 4},
    {ImageId::FlagTrOn, "FlagTrOn", 47, 32, 4},
    {ImageId::FlagAr, "FlagAr", 47, 32, 4},
    {ImageId::FlagArOn, "FlagArOn", 47, 32, 4},
    {ImageId::FlagRu, "FlagRu", 47, 32, 4},
    {ImageId::FlagRuOn, "FlagRuOn", 47, 32, 4},
    {ImageId::FlagCn, "FlagCn", 47, 32, 4},
    {ImageId::FlagCnOn, "FlagCnOn", 47, 32, 4},
    {ImageId::Telegram, "Telegram", 26, 26, 4},
    {ImageId::TelegramHover, "TelegramHover", 26, 26, 4},
    {ImageId::Discord, "Discord", 26, 26, 4},
    {ImageId::DiscordHover, "DiscordHover", 26, 26, 4},
    {ImageId::YouTube, "YouTube", 26, 26, 4},
    {ImageId::YouTubeHover, "YouTubeHover", 26, 26, 4},
    {ImageId::Facebook, "Facebook", 26, 26, 4},
    {ImageId::FacebookHover, "FacebookHover", 26, 26, 4},
    {ImageId::Twitch, "Twitch", 26, 26, 4},
    {ImageId::TwitchHover, "TwitchHover", 26, 26, 4},
    {ImageId::ArLoginTitle, "ArLoginTitle", 119, 20, 4},
    {ImageId::ArRegistration, "ArRegistration", 58, 20, 4},
    {ImageId::ArLoginError, "ArLoginError", 301, 15, 4},
    {ImageId::ArRememberAccount, "ArRememberAccount", 62, 12, 4},
    {ImageId::ArForgotPassword, "ArForgotPassword", 104, 12, 4},
    {ImageId::ArResetPassword, "ArResetPassword", 110, 13, 4},
    {ImageId::ArTabGeneral, "ArTabGeneral", 57, 20, 4},
    {ImageId::ArTabAccounts, "ArTabAccounts", 78, 20, 4},
    {ImageId::ArTabConnection, "ArTabConnection", 71, 20, 4},
    {ImageId::ArAddAccount, "ArAddAccount", 89, 14, 4},
    {ImageId::ArAddAccountError, "ArAddAccountError", 213, 12, 4},
    {ImageId::ArSaveAccountsHint, "ArSaveAccountsHint", 293, 17, 4},
};

// RGBA pixels of a decoded picture.
struct Pixels {
    int width = 0, height = 0;
    // stb_image allocates the pixels, so they must be released with stbi_image_free. A null
    // pointer means that decoding failed.
    std::unique_ptr<unsigned char, decltype(&stbi_image_free)> data{nullptr, stbi_image_free};
    // Rows follow each other without padding, four bytes per pixel. In a picture 790 wide, pixel
    // (5, 2) starts at byte (2 * 790 + 5) * 4 = 6340. Coordinates are not checked, so callers must
    // stay within width and height.
    const unsigned char* at(int x, int y) const { return data.get() + (std::size_t(y) * width + x) * 4; }
};

// The final 4 asks for RGBA whatever the file holds; a picture without alpha comes back with alpha
// 255 throughout. The file's own channel count goes into channels and is dropped.
Pixels decode(const EmbeddedImage& image) {
    Pixels p;
    int channels = 0;
    p.data.reset(stbi_load_from_memory(image.png, int(image.size), &p.width, &p.height, &channels, 4));
    return p;
}

// Mean brightness and colourfulness of the visible pixels, weighted by alpha.
struct Look {
    // Brightness and saturation run from 0 to 255; coverage is the mean alpha, from 0 for fully
    // transparent to 1 for fully opaque.
    double brightness = 0, saturation = 0, coverage = 0;
};

// Sums each pixel's values times its alpha and then divides by the total alpha, so hidden colours
// under transparent pixels have no influence. One opaque white and one transparent pixel give
// brightness 255, saturation 0 and coverage 0.5.
Look look(ImageId id) {
    const Pixels p = decode(embeddedImage(id));
    Look l;
    double weight = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* px = p.at(x, y);
            const double a = px[3] / 255.0;
            // The gap between the strongest and weakest colour channel serves as saturation: any
            // grey gives 0, pure red gives 255.
            const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
            // The three weights add up to 1, so the result stays within 0 to 255; pure red counts
            // as about 54, pure green as about 182.
            l.brightness += a * (0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]);
            l.saturation += a * (hi - lo);
            weight += a;
        }
    // Coverage is divided by the area, whereas the averages below are divided by the alpha total.
    l.coverage = weight / (double(p.width) * p.height);
    // A fully transparent picture has weight 0; its averages stay 0 instead of becoming NaN.
    if (weight > 0) {
        l.brightness /= weight;
        l.saturation /= weight;
    }
    return l;
}

TEST(EmbeddedImages, TableListsEveryTextureInLoadingOrder) {
    // Has to stop the test on a mismatch, because the loop indexes the table up to kImageCount.
    ASSERT_EQ(std::size(kExpected), std::size_t(kImageCount));
    // An id inserted or moved without the same change in the table shows up here as a shifted
    // number.
    for (int i = 0; i < kImageCount; ++i) EXPECT_EQ(int(kExpected[i].id), i) << kExpected[i].name;
}

TEST(EmbeddedImages, EveryImageIsAnEightBitPngOfItsStatedSize) {
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        const EmbeddedImage& image = embeddedImage(e.id);
        EXPECT_STREQ(image.name, e.name);
        EXPECT_EQ(image.width, e.width);
        EXPECT_EQ(image.height, e.height);
        // These two checks must abort the test, since the signature comparison below reads eight
        // bytes through the pointer.
        ASSERT_NE(image.png, nullptr);
        ASSERT_GT(image.size, 8u);
        EXPECT_EQ(std::memcmp(image.png, "\x89PNG\r\n\x1a\n", 8), 0);

        int w = 0, h = 0, channels = 0;
        // This reads the header alone, which gives the size and channels as stored; the decode at
        // the end of the loop also proves that the pixel data is intact.
        ASSERT_TRUE(stbi_info_from_memory(image.png, int(image.size), &w, &h, &channels)) << stbi_failure_reason();
        EXPECT_EQ(w, e.width);
        EXPECT_EQ(h, e.height);
        EXPECT_EQ(channels, e.channels) << "only the login background has no alpha channel";
        EXPECT_FALSE(stbi_is_16_bit_from_memory(image.png, int(image.size)));
        EXPECT_NE(decode(image).data, nullptr) << stbi_failure_reason();
    }
}

TEST(EmbeddedImages, BackgroundsCoverTheWholeWindow) {
    for (const ImageId id : {ImageId::MainBackground, ImageId::SettingsBackground, ImageId::SettingsBackgroundRu}) {
        SCOPED_TRACE(embeddedImage(id).name);
        // Alpha 255 adds exactly 1.0 per pixel, so an opaque picture reaches exactly 1. A single
        // transparent pixel among 1113 * 608 = 676704 lowers the value by about 0.0000015, which
        // is far more than the comparison tolerates.
        EXPECT_DOUBLE_EQ(look(id).coverage, 1.0);
    }
}

// Either a shape (alpha varies) or a picture (colour varies): never empty and
// never one uniform rectangle.
TEST(EmbeddedImages, NothingIsBlankOrFlat) {
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        const Pixels p = decode(embeddedImage(e.id));
        // Each minimum starts at the top and each maximum at the bottom, so the first pixel sets
        // both. If no pixel reaches alpha 128, hi - lo stays at -255 and cannot pass as varied
        // colour.
        int lo = 255, hi = 0, alphaLo = 255, alphaHi = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const unsigned char* px = p.at(x, y);
                alphaLo = std::min<int>(alphaLo, px[3]);
                alphaHi = std::max<int>(alphaHi, px[3]);
                // Comes after the alpha range is updated, because transparent pixels count for the
                // shape but their colour cannot be seen.
                if (px[3] < 128) continue;
                // Integer brightness with weights that add up to 10000, so white gives 255.
                const int l = (px[0] * 2126 + px[1] * 7152 + px[2] * 722) / 10000;
                lo = std::min(lo, l);
                hi = std::max(hi, l);
            }
        EXPECT_GE(alphaHi, 128) << "nothing visible";
        // A white symbol on a transparent ground passes by its alpha range of 255 with no colour
        // range at all, and an opaque photo passes by its colours. A filled box of one colour has
        // 0 for both and fails.
        EXPECT_TRUE(alphaHi - alphaLo > 100 || hi - lo > 20) << "one uniform rectangle";
    }
}

TEST(EmbeddedImages, TextPicturesHaveTransparentBackgrounds) {
    // Walks the ids between these two by number, so the Arabic text pictures must stay together in
    // the enum. Another picture placed among them would be held to the limits for text.
    for (int i = int(ImageId::ArLoginTitle); i <= int(ImageId::ArSaveAccountsHint); ++i) {
        const auto id = static_cast<ImageId>(i);
        SCOPED_TRACE(embeddedImage(id).name);
        const Pixels p = decode(embeddedImage(id));
        // The corner stands for the background: text drawn on a filled box would have alpha here.
        EXPECT_EQ(p.at(0, 0)[3], 0);
        const Look l = look(id);
        // Text fills part of its picture: 2 percent or less would be nearly empty, 60 percent or
        // more closer to a solid block.
        EXPECT_GT(l.coverage, 0.02);
        EXPECT_LT(l.coverage, 0.6);
    }
}

TEST(EmbeddedImages, ResetPasswordLinkIsUnderlined) {
    // Finds the longest unbroken stretch of mostly opaque pixels in the bottom row, where an
    // underline would lie. Alphas 200, 200, 0, 200 make run go 1, 2, 0, 1 and return 2.
    auto longestRunInLastRow = [](ImageId id) {
        const Pixels p = decode(embeddedImage(id));
        int run = 0, best = 0;
        for (int x = 0; x < p.width; ++x) {
            run = p.at(x, p.height - 1)[3] > 128 ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    };
    // An underline gives one long run, over 40 pixels in a picture 110 wide. Letters that touch
    // the bottom row give short ones, and the second link, which has no underline, shows that the
    // measure tells them apart.
    EXPECT_GT(longestRunInLastRow(ImageId::ArResetPassword), 40);
    EXPECT_LT(longestRunInLastRow(ImageId::ArForgotPassword), 15);
}

struct Pair {
    // The order matters, since the test expects lively to exceed calm and not merely to differ.
    // Play takes both roles: calm beside its hover picture, lively beside the disabled one.
    ImageId calm, lively;
};

// Hovered, chosen and available states must read as livelier than their
// counterparts: brighter or more colourful.
TEST(EmbeddedImages, StatesAreTellableApart) {
    const Pair pairs[] = {
        {ImageId::Play, ImageId::PlayHover},           {ImageId::PlayDisabled, ImageId::Play},
        {ImageId::LoginButton, ImageId::LoginButtonHover}, {ImageId::CheckFiles, ImageId::CheckFilesHover},
        {ImageId::LinkButton, ImageId::LinkButtonHover}, {ImageId::Options, ImageId::OptionsHover},
        {ImageId::Minimize, ImageId::MinimizeHover},   {ImageId::Close, ImageId::CloseHover},
        {ImageId::Delete, ImageId::DeleteHover},       {ImageId::StatusOff, ImageId::StatusOn},
        {ImageId::FlagEn, ImageId::FlagEnOn},          {ImageId::FlagDe, ImageId::FlagDeOn},
        {ImageId::FlagFr, ImageId::FlagFrOn},          {ImageId::FlagTr, ImageId::FlagTrOn},
        {ImageId::FlagAr, ImageId::FlagArOn},          {ImageId::FlagRu, ImageId::FlagRuOn},
        {ImageId::FlagCn, ImageId::FlagCnOn},          {ImageId::Telegram, ImageId::TelegramHover},
        {ImageId::Discord, ImageId::DiscordHover},     {ImageId::YouTube, ImageId::YouTubeHover},
        {ImageId::Facebook, ImageId::FacebookHover},   {ImageId::Twitch, ImageId::TwitchHover},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(embeddedImage(p.calm).name) + " vs " + embeddedImage(p.lively).name);
        const Look calm = look(p.calm), lively = look(p.lively);
        // One of the two gains is enough, so a state may turn brighter without more colour or the
        // reverse. The margins of 5 and 10, on scales up to 255, keep tiny differences from
        // counting.
        EXPECT_TRUE(lively.brightness > calm.brightness + 5 || lively.saturation > calm.saturation + 10)
            << "brightness " << calm.brightness << " -> " << lively.brightness << ", saturation " << calm.saturation
            << " -> " << lively.saturation;
    }
    // A stricter demand than the pair above: the disabled button must have lost more than two
    // thirds of the colour.
    EXPECT_LT(look(ImageId::PlayDisabled).saturation, look(ImageId::Play).saturation / 3);
}

TEST(EmbeddedImages, WindowIconComesInSixSquareSizesLargestFirst) {
    const auto icons = windowIconImages();
    const int sizes[] = {256, 128, 64, 48, 32, 16};
    // The loop uses the same index for both lists, so a different length must end the test here.
    ASSERT_EQ(icons.size(), std::size(sizes));
    for (std::size_t i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(icons[i].name, "WindowIcon" + std::to_string(sizes[i]));
        int w = 0, h = 0, channels = 0;
        // The size is read from the PNG header and compared separately from the width and height
        // fields, so a wrong field cannot hide behind a right picture.
        ASSERT_TRUE(stbi_info_from_memory(icons[i].png, int(icons[i].size), &w, &h, &channels));
        EXPECT_EQ(w, sizes[i]);
        EXPECT_EQ(h, sizes[i]);
        EXPECT_EQ(icons[i].width, sizes[i]);
        EXPECT_EQ(icons[i].height, sizes[i]);
        EXPECT_EQ(channels, 4);
    }
}

}  // namespace
