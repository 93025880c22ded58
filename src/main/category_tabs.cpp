#include "main/category_tabs.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>

namespace fav {

CategoryTabs::CategoryTabs(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    setObjectName("ctlCategory1");
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(2);
    row_->addStretch(1);
}

void CategoryTabs::Add(const QString& key, const QString& text) {
    auto* button = new QToolButton(this);
    button->setObjectName("categoryTab");
    button->setText(text);
    button->setToolTip(text);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->installEventFilter(this);
    row_->insertWidget(row_->count() - 1, button);
    tabs_.push_back({key, button});
    connect(button, &QToolButton::clicked, this, [this, button] {
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (tabs_[i].button != button)
                continue;
            const bool changed = static_cast<int>(i) != selected_;
            Select(static_cast<int>(i));
            if (changed)
                emit CategoryChanged(tabs_[i].key);
            return;
        }
    });
}

void CategoryTabs::Clear() {
    for (Tab& tab : tabs_) {
        // Later, not now: Clear may run inside a tab's own click handler.
        tab.button->hide();
        row_->removeWidget(tab.button);
        tab.button->deleteLater();
    }
    tabs_.clear();
    selected_ = -1;
}

QString CategoryTabs::SelKey() const {
    return KeyAt(selected_);
}

QString CategoryTabs::SelText() const {
    return selected_ >= 0 ? tabs_[static_cast<std::size_t>(selected_)].button->text() : QString();
}

int CategoryTabs::ItemCount() const {
    return static_cast<int>(tabs_.size());
}

void CategoryTabs::SetSelected(const QString& key) {
    Select(IndexOf(key));
}

void CategoryTabs::SetEnabled(bool enabled) {
    setEnabled(enabled);
}

QString CategoryTabs::KeyAt(int index) const {
    if (index < 0 || index >= ItemCount())
        return {};
    return tabs_[static_cast<std::size_t>(index)].key;
}

QToolButton* CategoryTabs::TabAt(int index) const {
    if (index < 0 || index >= ItemCount())
        return nullptr;
    return tabs_[static_cast<std::size_t>(index)].button;
}

void CategoryTabs::Select(int index) {
    selected_ = index;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        tabs_[i].button->setChecked(static_cast<int>(i) == index);
    }
}

int CategoryTabs::IndexOf(const QString& key) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

void CategoryTabs::mousePressEvent(QMouseEvent* event) {
    emit MouseDown(event->button(), QString(), event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

bool CategoryTabs::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (const Tab& tab : tabs_) {
            if (tab.button != watched)
                continue;
            auto* mouse = static_cast<QMouseEvent*>(event);
            emit MouseDown(mouse->button(), tab.key, mouse->globalPosition().toPoint());
            // A button ignores presses other than the left one, which would
            // then reach the strip and be reported again as a keyless press.
            if (mouse->button() != Qt::LeftButton)
                return true;
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace fav
