#include "platform/desktop_shell_open.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "browser/site_address.h"

namespace fav {

void DesktopShellOpener::ShellOpen(const std::string& target) {
    // xdg-open opens whatever it is given with the program it finds: a file,
    // a script, another scheme's handler. Only web addresses go there.
    const QUrl url(QString::fromStdString(target), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!IsWellFormedWebAddress(target) || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        qWarning("favorite: not a web address, not opened");
        return;
    }
    if (!QDesktopServices::openUrl(url))
        qWarning("favorite: could not open %s", target.c_str());
}

void ApplicationThreadOpener::ShellOpen(const std::string& target) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&opener = target_, target] { opener.ShellOpen(target); },
        Qt::QueuedConnection);
}

}  // namespace fav
