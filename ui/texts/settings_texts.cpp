/*
 * Supplies the settings window's wording, one row per language; drawSettingsWindow picks the row
 * once per frame and hands its strings to the widgets.
 */
#include "ui/texts/settings_texts.h"

// Strings are matched to fields by position, so a string dropped from the middle of a row shifts
// the later ones and leaves ok null. In the Arabic row the sidebar and button words are drawn
// through visualArabic, while the fourth entry is drawn as it stands.
const std::array<SettingsTexts, kLanguageCount> kSettingsTexts = {{
    {"Accounts", "General", "Connection", "Quelmar Config",
     "Save your accounts for further automatic login to the game.", "Add new account", "Invalid Login or Password.",
     "Add", "Cancel", "OK"},
    {"Konten", "General", "Connection", "Quelmar Config",
     "Speichern Sie Ihre Konten fur die weitere automatische Anmeldung beim Spiel.", "Neues Konto hinzufugen",
     "Ungultiger Anmeldename oder Passwort.", "Add", "Cancel", "OK"},
    {"Comptes", "Generale", "Connection", "Quelmar Config",
     "Enregistrez vos comptes pour une connexion automatique ulterieure au jeu.", "Ajouter un nouveau compte",
     "Nom d'utilisateur ou mot de passe incorrect.", "Add", "Cancel", "OK"},
    {"Hesaplar", "Genel", "Connection", "Quelmar Config",
     "Oyuna daha fazla otomatik giris yapmak icin hesaplar?n?z? kaydedin.", "Yeni hesap ekle",
     "Gecersiz giris yada sifre.", "Add", "Cancel", "OK"},
    {"الحسابات", "الأساسية", "اتصال", "Quelmar Config", "", "", "", "إضافة", "إلغاء", "حسنا"},
    {"Аккаунты", "Основное", "Подключение", "Quelmar Config",
     "Сохраните ваши аккаунты, для дальнейшего автоматического входа в игру.", "Добавить аккаунт",
     "Неверный Логин или Пароль.", "Добавить", "Cancel", "OK"},
    {"帐目", "一般事务", "连接", "Quelmar 配置；配置", "保存您的帐户进一步自动登录到游戏.", "添加新帐户",
     "登录名或密码无效.", "添加", "取消", "好的"},
}};
