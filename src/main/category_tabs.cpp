#include "main/category_tabs.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <algorithm>

#include "app/plain_text.h"
#include "main/favorites_tree_view.h"
#include "model/node_keys.h"

namespace fav {
namespace {

// A tab that gives up width when the row is short of it: its name is cut
// with "…" instead of being clipped at both ends, and the full name stays
// its text, tooltip and accessible name.
class CategoryTab final : public QToolButton {
public:
    explicit CategoryTab(QWidget* parent) : QToolButton(parent) {}

    // The width the frame and padding take around the name.
    int FrameWidth() const {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.text.clear();
        return style()
            ->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(0, fontMetrics().height()),
                               this)
            .width();
    }

    QSize sizeHint() const override {
        const QSize hint = QToolButton::sizeHint();
        return {FrameWidth() + fontMetrics().horizontalAdvance(text()) + 2, hint.height()};
    }

    QSize minimumSizeHint() const override {
        // One letter and the ellipsis: the tab can still be told apart.
        const QString shortest = text().isEmpty() ? QString() : text().left(1) + u'…';
        return {FrameWidth() + fontMetrics().horizontalAdvance(shortest) + 2, sizeHint().height()};
    }

    // The name as the tab's width lets it be shown.
    QString ShownText() const {
        if (width() >= sizeHint().width())
            return text();
        return fontMetrics().elidedText(text(), Qt::ElideRight, width() - FrameWidth() - 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.text = ShownText();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        // The style's sunken frame alone hardly tells the chosen category
        // from the others: a bar in the highlight colour under its name.
        if (isChecked())
            painter.fillRect(QRect(2, height() - 4, width() - 4, 3),
                             palette().color(QPalette::Highlight));
    }
};

constexpr int kTabSpacing = 3;

}  // namespace

CategoryTabs::CategoryTabs(QWidget* parent) : QWidget(parent) {
    setObjectName("ctlCategory1");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CategoryTabs::PlaceTabs(int width, bool move) const {
    // The tabs run on in rows as wide as the strip, so ten categories stay
    // readable in a narrow window; only a name longer than a whole row is
    // cut, and its tooltip gives it whole.
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const Tab& tab : tabs_) {
        const QSize hint = tab.button->sizeHint();
        const int tabWidth =
            std::max(std::min(hint.width(), width), tab.button->minimumSizeHint().width());
        if (x > 0 && x + tabWidth > width) {
            x = 0;
            y += rowHeight + kTabSpacing;
            rowHeight = 0;
        }
        if (move)
            tab.button->setGeometry(x, y, tabWidth, hint.height());
        x += tabWidth + kTabSpacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return tabs_.empty() ? 0 : y + rowHeight;
}

bool CategoryTabs::hasHeightForWidth() const {
    return true;
}

int CategoryTabs::heightForWidth(int width) const {
    return std::max(PlaceTabs(width, false), EmptyHeight());
}

int CategoryTabs::EmptyHeight() const {
    // An empty strip keeps a tab's height, so the tree does not jump when
    // the categories arrive.
    return fontMetrics().height() + 8;
}

QSize CategoryTabs::sizeHint() const {
    int width = 0;
    for (const Tab& tab : tabs_)
        width += tab.button->sizeHint().width() + kTabSpacing;
    return {std::max(width, 40), heightForWidth(std::max(width, 40))};
}

QSize CategoryTabs::minimumSizeHint() const {
    int width = 0;
    for (const Tab& tab : tabs_)
        width = std::max(width, tab.button->minimumSizeHint().width());
    return {width, EmptyHeight()};
}

void CategoryTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceTabs(width(), true);
}

void CategoryTabs::Relayout() {
    updateGeometry();
    PlaceTabs(width(), true);
}

void CategoryTabs::Add(const QString& key, const QString& text) {
    auto* button = new CategoryTab(this);
    button->setObjectName("categoryTab");
    button->setText(text);
    button->setToolTip(PlainToolTip(text));
    button->setAccessibleName(text);
    button->setCheckable(true);
    // A frame of its own around every tab, so neighbours with like names
    // never read as one word.
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->installEventFilter(this);
    tabs_.push_back({key, button});
    button->show();
    Relayout();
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
        tab.button->deleteLater();
    }
    tabs_.clear();
    selected_ = -1;
    Relayout();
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

void CategoryTabs::ChooseNeighbour(int step) {
    const int count = ItemCount();
    if (count == 0 || !isEnabled())
        return;
    const int from = selected_ < 0 ? (step > 0 ? -1 : 0) : selected_;
    const int to = ((from + step) % count + count) % count;
    if (to == selected_)
        return;
    Select(to);
    emit CategoryChanged(tabs_[static_cast<std::size_t>(to)].key);
}

void CategoryTabs::SetEnabled(bool enabled) {
    setEnabled(enabled);
}

QStringList CategoryTabs::Names() const {
    QStringList names;
    for (const Tab& tab : tabs_)
        names << tab.button->text();
    return names;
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

QString CategoryTabs::ShownTextAt(int index) const {
    const auto* tab = static_cast<const CategoryTab*>(TabAt(index));
    return tab != nullptr ? tab->ShownText() : QString();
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
    if (event->type() == QEvent::KeyPress) {
        // Shift+F10 is the other key for a menu, as the Menu key, which Qt
        // alone turns into a menu event.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()),
                                   Qt::NoModifier);
            QCoreApplication::sendEvent(this, &menu);
            return true;
        }
    }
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

QString CategoryTabs::KeyAtPoint(const QPoint& pos) const {
    for (const Tab& tab : tabs_) {
        if (tab.button->isVisible() && tab.button->geometry().contains(pos))
            return tab.key;
    }
    return {};
}

void CategoryTabs::SetTakesNodes(bool takes) {
    setAcceptDrops(takes);
}

QString CategoryTabs::DropTab(const QMimeData* mime, const QPoint& pos) const {
    const std::optional<FavoritesTreeView::DragPayload> payload =
        FavoritesTreeView::ReadDragData(mime);
    if (!payload || !isEnabled())
        return {};
    const QString key = KeyAtPoint(pos);
    // Its own category's tab takes nothing: within it the tree moves items.
    if (key.isEmpty() || key == QString::fromStdString(CategoryKey(payload->category)))
        return {};
    return key;
}

void CategoryTabs::MarkDropTab(const QString& key) {
    // The tab under the drag is shown pressed, so the user sees where the
    // item would go before letting go.
    for (const Tab& tab : tabs_)
        tab.button->setDown(!key.isEmpty() && tab.key == key);
}

void CategoryTabs::dragEnterEvent(QDragEnterEvent* event) {
    if (FavoritesTreeView::ReadDragData(event->mimeData()) && isEnabled()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void CategoryTabs::dragMoveEvent(QDragMoveEvent* event) {
    const QString key = DropTab(event->mimeData(), event->position().toPoint());
    MarkDropTab(key);
    if (key.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CategoryTabs::dragLeaveEvent(QDragLeaveEvent* event) {
    MarkDropTab({});
    QWidget::dragLeaveEvent(event);
}

void CategoryTabs::dropEvent(QDropEvent* event) {
    MarkDropTab({});
    const QString key = DropTab(event->mimeData(), event->position().toPoint());
    const std::optional<FavoritesTreeView::DragPayload> payload =
        FavoritesTreeView::ReadDragData(event->mimeData());
    if (key.isEmpty() || !payload) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    emit NodeDroppedOnTab(payload->key, payload->category, key);
}

}  // namespace fav
