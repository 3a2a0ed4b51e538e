#pragma once

struct GLFWwindow;

// Kept apart from the tests: Xlib's names (Screen, None) clash with theirs.
unsigned long x11WindowOf(GLFWwindow* window);
// Moves the pointer to (x, y) in the window, as the player's mouse would.
bool movePointerInto(unsigned long window, int x, int y);
