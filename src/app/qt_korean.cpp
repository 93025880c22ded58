#include "app/qt_korean.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace fav {

bool InstallQtKoreanTexts(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);  // lives as long as the application
    if (!translator->load(QStringLiteral("qtbase_ko"), folder)) {
        qWarning("favorite: Qt's Korean texts not found in %s (package qt6-translations-l10n)",
                 qPrintable(folder));
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Qt picks texts such as the standard buttons' by the locale too.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    return true;
}

}  // namespace fav
