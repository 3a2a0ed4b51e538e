#include "core/message_texts.h"

namespace {

// One row per box, one column per language, in Language order.
const char* const kTexts[kMessageBoxCount][kLanguageCount] = {
    // AccountLimit
    {
        "You can't save more than two accounts.",
        "Sie konnen nicht mehr als zwei Konten speichern.",
        "Vous ne pouvez pas enregistrer plus de deux comptes.",
        "Ikiden fazla hesap kaydedemezsiniz.",
        "لا يمكنك حفظ أكثر من حسابين.",
        "Нельзя сохранить более двух аккаунтов",
        "您不能保存两个以上的帐户.",
    },
    // AccountExists
    {
        "This account has already been added.",
        "Dieses Konto wurde bereits hinzugefugt.",
        "Ce compte a deja ete ajoute.",
        "Bu hesap zaten eklendi.",
        "تمت إضافة هذا الحساب بالفعل.",
        "Этот аккаунт уже добавлен.",
        "此帐户已添加.",
    },
    // Maintenance
    {
        "The game is currently unavailable, data is being updated on the server.",
        "Das Spiel ist derzeit nicht verfugbar, Daten werden auf dem Server aktualisiert.",
        "Le jeu est actuellement indisponible, les donnees sont en cours de mise a jour sur le serveur.",
        "Oyun şu anda kullanılamıyor, sunucudaki veriler güncelleniyor.",
        "اللعبة غير متوفرة حاليا ، يتم تحديث البيانات على الخادم.",
        "В данный момент игра недоступна, идет обновление данных на сервере.",
        "游戏目前不可用，数据正在服务器上更新.",
    },
    // LoginBlocked
    {
        "Authorization blocked for 5 minutes after many failed attempts.",
        "Autorisierung nach vielen Fehlversuchen fur 5 Minuten gesperrt.",
        "Autorisation bloquee pendant 5 minutes apres de nombreuses tentatives infructueuses.",
        "Birçok başarısız denemeden sonra yetkilendirme 5 dakika boyunca engellendi.",
        "تم حظر التفويض لمدة 5 دقائق بعد العديد من المحاولات الفاشلة.",
        "Авторизация заблокирована на 5 минут после множества неудачных попыток.",
        "在多次尝试失败后，授权被阻止5分钟.",
    },
    // ClientLimit
    {
        "You cannot run more than two game clients.",
        "Sie konnen nicht mehr als zwei Spielclients ausfuhren.",
        "Vous ne pouvez pas executer plus de deux clients de jeu.",
        "İkiden fazla oyun istemcisi çalıştıramazsınız.",
        "لا يمكنك تشغيل أكثر من عميلين للعبة.",
        "Нельзя запустить более двух клиентов игры",
        "您不能运行两个以上的游戏客户端.",
    },
    // RestartCheck
    {
        "Checking files is not completed, are you sure you want to start it again?",
        "Die Uberprufung der Dateien ist nicht abgeschlossen. Mochten Sie sie wirklich erneut starten?",
        "La verification des fichiers n'est pas terminee, etes-vous sur de vouloir la recommencer\u00A0?",
        "Dosya kontrolu tamamlanmad?, yeniden baslatmak istediginizden emin misiniz?",
        "لم يتم الانتهاء من فحص الملفات, هل أنت متأكد أنك تريد أن تبدأ من جديد?",
        "Проверка файлов не завершена, вы уверены что хотите начать её заново?",
        "检查文件未完成，您确定要再次启动它吗?",
    },
    // CloseGame
    {
        "To install updates, you must close the game.",
        "Um Updates zu installieren, mussen Sie das Spiel schlie.",
        "Pour installer les mises a jour, vous devez fermer le jeu.",
        "Güncellemeleri yüklemek için oyunu kapatmanız gerekir.",
        "لتثبيت التحديثات ، يجب إغلاق اللعبة.",
        "Для установки обновлений необходимо закрыть игру.",
        "要安装更新，您必须关闭游戏.",
    },
    // DiskSpace
    {
        "File upload error: There is no disk space, free up space and click Ok or click Cancel to exit.",
        "Fehler beim Herunterladen der Datei: Es ist kein Speicherplatz auf der Festplatte vorhanden, geben Sie "
        "Speicherplatz frei und klicken Sie auf Ok, oder klicken Sie zum Beenden auf Abbrechen.",
        "Erreur de téléchargement du fichier: espace disque manquant, libérez de l'espace et cliquez sur OK ou cliquez "
        "sur annuler pour quitter.",
        "Dosya yüklenirken hata oluştu: Disk alanı eksik, boş alan bırakın ve Tamam'ı tıklatın veya çıkmak için "
        "İptal'i tıklatın.",
        "خطأ في تحميل الملف: لا توجد مساحة على القرص ، قم بتحرير مساحة وانقر فوق موافق أو انقر فوق إلغاء للخروج.",
        "Ошибка загрузки файла: отсутствует место на диске, освободите место и нажмите Ок либо нажмите Cancel для "
        "выхода.",
        "文件上传错误：没有磁盘空间，释放空间并单击确定或单击取消退出.",
    },
    // GameStartFailed
    {
        "The game cannot be started: QuelmarCMD.exe is missing from the game folder or cannot be run.",
        "Das Spiel kann nicht gestartet werden: QuelmarCMD.exe fehlt im Spielordner oder kann nicht ausgefuhrt werden.",
        "Le jeu ne peut pas etre lance: QuelmarCMD.exe est absent du dossier du jeu ou ne peut pas etre execute.",
        "Oyun başlatılamıyor: QuelmarCMD.exe oyun klasöründe yok veya çalıştırılamıyor.",
        "لا يمكن تشغيل اللعبة: الملف QuelmarCMD.exe غير موجود في مجلد اللعبة أو لا يمكن تشغيله.",
        "Не удалось запустить игру: QuelmarCMD.exe отсутствует в папке игры или не может быть запущен.",
        "无法启动游戏：游戏文件夹中没有QuelmarCMD.exe或无法运行.",
    },
};

}  // namespace

// The result points to a string literal: it stays valid for the whole run, and the caller must not
// free it. A row with too few entries would compile and leave null pointers at its end, which
// callers could not tell from an unknown language.
const char* messageText(MessageBoxId box, Language language) {
    // Has to come before the table is read, because a column outside the row would be read past
    // its end. Both callers in MessageBoxes handle the null: a notice is dropped, and a question
    // counts as answered with OK.
    if (!isKnown(language)) return nullptr;
    // The box is not checked, so it has to be one of the enumerators. For example, Maintenance has
    // the value 2 and picks the third row; column 0 of it is the English "The game is currently
    // unavailable, ...".
    return kTexts[static_cast<int>(box)][indexOf(language)];
}
