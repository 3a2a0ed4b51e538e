/*
 * Checks how polled key input is split into frames, so that a key pressed and released between two
 * frames is still seen as pressed in one of them. Inputs are pushed in the order they happened,
 * and takeFrame() removes the next group from the front. In the cases here a frame ends after the
 * press of an ordinary key, and what follows waits for the next one. Modifiers pressed before that
 * key share its frame.
 */
#include "platform/window/key_queue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// GoogleTest finds this by the type of its argument, so it stands beside KeyInput and outside the
// unnamed namespace. Without it a failed comparison would print raw bytes.
void PrintTo(const KeyInput& input, std::ostream* out) {
    if (input.kind == KeyInput::Kind::Character)
        *out << "'" << static_cast<char>(input.character) << "'";
    else
        *out << (input.down ? "press " : "release ") << input.key << (input.modifier ? " (modifier)" : "");
}

namespace {

// Key codes as the window system gives them (GLFW's).
constexpr int kA = 65, kB = 66, kS = 83, kBackspace = 259, kEnter = 257, kCtrl = 341, kShift = 340;

// Ctrl and Shift are marked as modifiers here and in release(), as the queue treats their presses
// differently from those of other keys.
KeyInput press(int key) { return KeyInput::press(key, key == kCtrl || key == kShift); }
KeyInput release(int key) { return KeyInput::release(key, key == kCtrl || key == kShift); }
// The cast through unsigned char keeps a byte above 127 from becoming a negative number.
KeyInput typed(char c) { return KeyInput::typed(static_cast<unsigned char>(c)); }

using Frame = std::vector<KeyInput>;

// Pushes everything before taking the first frame, as if all of it was polled at once. An empty
// queue must then give an empty frame.
std::vector<Frame> framesOf(const std::vector<KeyInput>& inputs) {
    KeyQueue queue;
    for (const KeyInput& input : inputs) queue.push(input);
    std::vector<Frame> frames;
    while (!queue.empty()) frames.push_back(queue.takeFrame());
    EXPECT_TRUE(queue.takeFrame().empty());
    return frames;
}

}  // namespace

TEST(KeyQueue, EveryKeyReachesAFrameAsItHappened) {
    struct Case {
        const char* name;
        std::vector<KeyInput> inputs;  // as polled between two frames
        std::vector<Frame> frames;
    } cases[] = {
        {"nothing", {}, {}},
        {"backspace pressed and released at once",
         {press(kBackspace), release(kBackspace)},
         {{press(kBackspace)}, {release(kBackspace)}}},
        {"ctrl+a as xdotool sends it: A is pressed with Ctrl held",
         {press(kCtrl), press(kA), release(kA), release(kCtrl)},
         {{press(kCtrl), press(kA)}, {release(kA), release(kCtrl)}}},
        {"a key pressed after ctrl was released is pressed without it",
         {press(kCtrl), press(kA), release(kA), release(kCtrl), press(kBackspace), release(kBackspace)},
         {{press(kCtrl), press(kA)}, {release(kA), release(kCtrl), press(kBackspace)}, {release(kBackspace)}}},
        {"ctrl pressed after a key waits for the next frame",
         {press(kBackspace), press(kCtrl)},
         {{press(kBackspace)}, {press(kCtrl)}}},
        {"typed letters: a character never goes before the press in front of it",
         {press(kA), typed('a'), release(kA), press(kB), typed('b'), release(kB)},
         {{press(kA)}, {typed('a'), release(kA), press(kB)}, {typed('b'), release(kB)}}},
        {"text, then backspace: both in one frame, text first as typed",
         {typed('a'), typed('b'), press(kBackspace), release(kBackspace)},
         {{typed('a'), typed('b'), press(kBackspace)}, {release(kBackspace)}}},
        {"backspace, then text: the text comes a frame later",
         {press(kBackspace), typed('x'), release(kBackspace)},
         {{press(kBackspace)}, {typed('x'), release(kBackspace)}}},
        {"the same key twice: four frames",
         {press(kBackspace), release(kBackspace), press(kBackspace), release(kBackspace)},
         {{press(kBackspace)}, {release(kBackspace)}, {press(kBackspace)}, {release(kBackspace)}}},
        {"shift held for a capital",
         {press(kShift), press(kS), typed('S'), release(kS), release(kShift)},
         {{press(kShift), press(kS)}, {typed('S'), release(kS), release(kShift)}}},
        {"typing then enter",
         {press(kS), typed('s'), release(kS), press(kEnter), release(kEnter)},
         {{press(kS)}, {typed('s'), release(kS), press(kEnter)}, {release(kEnter)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = framesOf(c.inputs);
        EXPECT_EQ(frames, c.frames);
        // Nothing dropped, nothing reordered, no empty frame.
        std::vector<KeyInput> joined;
        // Joining the frames must give back the input exactly, which holds for any way of
        // splitting and so also catches a mistake in a case's expected frames.
        for (const Frame& frame : frames) {
            EXPECT_FALSE(frame.empty());
            joined.insert(joined.end(), frame.begin(), frame.end());
        }
        EXPECT_EQ(joined, c.inputs);
    }
}

TEST(KeyQueue, WhatArrivesBetweenFramesJoinsTheQueueBehindWhatWaits) {
    KeyQueue queue;
    queue.push(press(kBackspace));
    queue.push(release(kBackspace));
    EXPECT_EQ(queue.takeFrame(), Frame{press(kBackspace)});
    queue.push(typed('z'));
    // The waiting release goes first and the new character joins it, since neither follows a press
    // in this frame.
    EXPECT_EQ(queue.takeFrame(), (Frame{release(kBackspace), typed('z')}));
    EXPECT_TRUE(queue.empty());
}
