#pragma once

// What the login and password fields of the login screen and the settings
// window show while empty: English in every language.
inline constexpr const char* kLoginPlaceholder = "Login";
inline constexpr const char* kPasswordPlaceholder = "Password";
