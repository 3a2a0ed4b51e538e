/*
 * Supplies the login screen's wording: the language's index picks the row, and the position within
 * the row picks the text.
 */
#include "ui/texts/login_texts.h"

// The rows follow the order of indexOf(Language), with Arabic fifth and Chinese last. A row left
// out still compiles and leaves null pointers at the end of the table.
const std::array<LoginTexts, kLanguageCount> kLoginTexts = {{
    {"Authorization", "Registration", "Account does not exist / Invalid Login or Password.", "Remember account",
     "LOG IN", "Forgot password?", "Reset password"},
    {"Authorization", "Registration", "Konto existiert nicht / Ungultiges Login oder Passwort.", "Konto merken",
     "LOG IN", "Passwort vergessen?", "Zurucksetzen"},
    {"Authorization", "Registration", "Le compte n'existe pas / Identifiant ou mot de passe invalide.",
     "Memoriser le compte", "LOG IN", "Mot de passe oublie?", "Reinitialiser"},
    {"Authorization", "Registration", "Hesap mevcut degil / Gecersiz Giris veya Sifre.", "Hesab? hat?rla", "LOG IN",
     "Parolan?z? m? unuttunuz?", "Sifreyi yenile"},
    {"", "", "", "", "LOG IN", "", ""},
    {"Авторизация", "Регистрация", "Аккаунта не существует / Неверный логин или пароль.", "Запомнить аккаунт", "ВОЙТИ",
     "Забыли пароль?", "Восстановить"},
    {"    授权书   ", "   登记注册     ", "帐户不存在/登录名或密码无效.", "记住帐户", "登入", "忘记密码?", "重置密码"},
}};
