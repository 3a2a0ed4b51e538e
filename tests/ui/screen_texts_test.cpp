/*
 * Compares chosen entries of the launcher's text tables with literals written out here, without
 * drawing anything. Three small accessors pick a language's row from the login, settings and
 * progress tables; the main screen's texts and the field placeholders are read directly, as they
 * have no language index. One table of cases feeds one loop, so pinning another entry takes only
 * another row.
 */
#include "ui/texts/field_placeholders.h"
#include "ui/texts/login_texts.h"
#include "ui/texts/main_screen_texts.h"
#include "ui/texts/progress_texts.h"
#include "ui/texts/settings_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The three accessors return references into the tables, so the pointers taken from them below
// stay good after the call. Each relies on indexOf giving the row of that language in its table.
const LoginTexts& login(Language language) { return kLoginTexts[indexOf(language)]; }
const SettingsTexts& settings(Language language) { return kSettingsTexts[indexOf(language)]; }
const ProgressTexts& progress(Language language) { return kProgressTexts[indexOf(language)]; }

// The screens' tests compare what is drawn with the catalogue; these pin a
// few of its entries, one per language and screen, so that an edit of the
// catalogue itself shows. Accented letters are spelt as bytes: their
// precomposed forms are what the fonts draw.
TEST(ScreenTexts, SampleEntriesKeepTheirExactBytes) {
    // Some literals are split in two because a hex escape swallows every hex digit after it: in
    // the French "unpacking" case, \xA9 followed directly by the c of "compression" would read as
    // \xA9c, which does not fit a char. Keep the split wherever the next letter is a to f.
    struct Case {
        const char* name;
        const char* entry;
        const char* bytes;
    } cases[] = {
        {"login en error", login(Language::English).error, "Account does not exist / Invalid Login or Password."},
        {"login de reset", login(Language::German).reset, "Zurucksetzen"},
        {"login fr error", login(Language::French).error,
         "Le compte n'existe pas / Identifiant ou mot de passe invalide."},
        {"login tr forgot", login(Language::Turkish).forgot, "Parolan?z? m? unuttunuz?"},
        {"login ar title", login(Language::Arabic).title, ""},  // an image
        {"login ar button", login(Language::Arabic).button, "LOG IN"},
        {"login ru button", login(Language::Russian).button, "ВОЙТИ"},
        {"login zh title", login(Language::Chinese).title, "    授权书   "},

        {"settings en description", settings(Language::English).description,
         "Save your accounts for further automatic login to the game."},
        {"settings de error", settings(Language::German).error, "Ungultiger Anmeldename oder Passwort."},
        {"settings fr general", settings(Language::French).general, "Generale"},
        {"settings tr description", settings(Language::Turkish).description,
         "Oyuna daha fazla otomatik giris yapmak icin hesaplar?n?z? kaydedin."},
        {"settings ar ok", settings(Language::Arabic).ok, "حسنا"},
        {"settings ru add", settings(Language::Russian).add, "Добавить"},
        {"settings zh config tool", settings(Language::Chinese).configTool, "Quelmar 配置\xEF\xBC\x9B配置"},

        {"progress en downloading update", progress(Language::English).downloadingUpdate, "Files uploading..."},
        {"progress de downloading files", progress(Language::German).downloadingFiles, "Dateien werden hochgeladen"},
        {"progress fr unpacking", progress(Language::French).unpackingFiles,
         "D\xC3\xA9"
         "compression des fichiers"},
        {"progress tr offline", progress(Language::Turkish).offline,
         "\xC3\xA7"
         "evrimd\xC4\xB1\xC5\x9F\xC4\xB1 mod"},
        {"progress tr unpack separator", progress(Language::Turkish).unpackSeparator, "bayttan"},
        {"progress ar connecting", progress(Language::Arabic).connecting, "جاري التوصيل بالخادم..."},
        {"progress ru separator", progress(Language::Russian).separator, "из"},
        {"progress zh connecting", progress(Language::Chinese).connecting, "Connecting to the server..."},

        {"main new server", kMainScreenTexts.newServerName, "Aldmere"},
        {"main main server", kMainScreenTexts.mainServerName, "Brannoch"},
        {"main check files", kMainScreenTexts.checkFiles, "CHECK FILES"},
        {"login placeholder", kLoginPlaceholder, "Login"},
        {"password placeholder", kPasswordPlaceholder, "Password"},
    };
    // Wrapping both sides in std::string compares contents, not pointers, and so needs non-null
    // entries. EXPECT rather than ASSERT lets the loop go on after a mismatch, and the case name
    // tells which entry differs.
    for (const Case& c : cases) EXPECT_EQ(std::string(c.entry), std::string(c.bytes)) << c.name;
}

}  // namespace
