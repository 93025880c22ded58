/*
 * Builds the main window's starting-browser row: a single label whose visibility follows the
 * notice, set from Starting() at once and then shown or hidden with each Changed signal.
 */
#include "main/browser_start_row.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/browser_start_notice.h"
#include "app/form_controls.h"

namespace fav {

QWidget* MakeBrowserStartRow(BrowserStartNotice* notice, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("BrowserStartRow"));
    auto* label = new QLabel(Ko("브라우저를 시작하는 중입니다. 사이트가 곧 열립니다..."), row);
    label->setObjectName(QStringLiteral("lblBrowserStarting"));
    label->setAccessibleName(label->text());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    row->setVisible(notice != nullptr && notice->Starting());
    if (notice != nullptr)
        QObject::connect(notice, &BrowserStartNotice::Changed, row, &QWidget::setVisible);
    return row;
}

}  // namespace fav
