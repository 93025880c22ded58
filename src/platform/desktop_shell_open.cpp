#include "platform/desktop_shell_open.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace fav {

void DesktopShellOpener::ShellOpen(const std::string& target) {
    const QString text = QString::fromStdString(target);
    const QUrl url =
        QFileInfo(text).isAbsolute() ? QUrl::fromLocalFile(text) : QUrl::fromUserInput(text);
    if (!QDesktopServices::openUrl(url))
        qWarning("favorite: could not open %s", target.c_str());
}

}  // namespace fav
