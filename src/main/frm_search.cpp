#include "main/frm_search.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "exchange/site_search.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/tree_snapshot.h"
#include "model/site_list.h"

namespace fav {
namespace {

constexpr int kSearchMaxLength = 100;
constexpr int kKeyRole = Qt::UserRole;

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

frmSearch::frmSearch(frmMain& main)
    : SkinnedDialog(Ko("즐겨찾기 검색"), QSize(520, 420), &main),
      main_(main),
      // Not selected whole on focus as the forms' boxes are: the text comes
      // from the main window's box and the user goes on typing after it.
      txtSearch_(new TextBox(this)),
      lvSearchResult_(new QTreeWidget(this)),
      lblCount_(new QLabel(this)) {
    setObjectName(QStringLiteral("frmSearch"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    ImageButton* imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    connect(imgClose, &ImageButton::clicked, this, &frmSearch::reject);

    txtSearch_->setObjectName(QStringLiteral("txtSearch"));
    txtSearch_->SetMaxLength(kSearchMaxLength);
    txtSearch_->setAccessibleName(Ko("검색"));
    auto* searchLabel = new QLabel(Ko("검색어"), this);
    searchLabel->setBuddy(txtSearch_);

    lvSearchResult_->setObjectName(QStringLiteral("lvSearchResult"));
    lvSearchResult_->setAccessibleName(Ko("검색 결과"));
    lvSearchResult_->setHeaderLabels({Ko("이름"), Ko("주소"), Ko("폴더")});
    lvSearchResult_->setRootIsDecorated(false);
    lvSearchResult_->setUniformRowHeights(true);
    lvSearchResult_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSearchResult_->header()->setStretchLastSection(true);
    lvSearchResult_->setColumnWidth(0, 170);
    lvSearchResult_->setColumnWidth(1, 200);
    lvSearchResult_->installEventFilter(this);
    txtSearch_->installEventFilter(this);
    auto* resultLabel = new QLabel(Ko("검색 결과"), this);
    resultLabel->setBuddy(lvSearchResult_);
    lblCount_->setObjectName(QStringLiteral("lblCount"));
    lblCount_->setAccessibleName(Ko("검색된 사이트 수"));

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(txtSearch_, 1);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(resultLabel);
    resultRow->addStretch();
    resultRow->addWidget(lblCount_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, skin::kHeaderHeight + 10, 16, 14);
    layout->setSpacing(6);
    layout->addLayout(searchRow);
    layout->addLayout(resultRow);
    layout->addWidget(lvSearchResult_, 1);

    connect(txtSearch_, &QLineEdit::textChanged, this, &frmSearch::txtSearch_Change);
    connect(txtSearch_, &TextBox::EnterPress, this, &frmSearch::txtSearch_EnterPress);
    connect(lvSearchResult_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { lvSearchResult_Click(item); });
    connect(lvSearchResult_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { lvSearchResult_DblClick(item); });
}

frmSearch::~frmSearch() = default;

void frmSearch::BuildIndex() {
    const std::shared_ptr<SiteInfos> sites = SiteList();
    const FavoriteTree tree = TreeSnapshot(*main_.Favorites()->tvList());
    index_ = std::make_unique<SiteSearch>(sites ? SearchableSitesFrom(tree, *sites)
                                                : std::vector<SearchableSite>{});
}

void frmSearch::Search(const QString& text) {
    BuildIndex();
    if (txtSearch_->Text() == text)
        txtSearch_Change();
    else
        txtSearch_->SetText(text);  // its change searches
    txtSearch_->setFocus();
    txtSearch_->end(false);
}

void frmSearch::txtSearch_Change() {
    lvSearchResult_->clear();
    if (!index_)
        return;
    const QString query = Query();
    if (query.trimmed().isEmpty()) {
        lblCount_->clear();
        return;
    }
    const std::vector<std::size_t> found = index_->Find(query.toStdString());
    QList<QTreeWidgetItem*> rows;
    const std::size_t shown = std::min(found.size(), kShownResults);
    rows.reserve(static_cast<qsizetype>(shown));
    for (std::size_t i = 0; i < shown; ++i) {
        const SearchableSite& site = index_->sites()[found[i]];
        auto* row = new QTreeWidgetItem(
            QStringList{ToQt(site.name), ToQt(site.url), ToQt(site.folderPath)});
        row->setData(0, kKeyRole, ToQt(site.key));
        row->setToolTip(1, ToQt(site.url));
        rows << row;
    }
    lvSearchResult_->addTopLevelItems(rows);
    lblCount_->setText(found.size() > shown ? Ko("%1개 중 %2개 표시").arg(found.size()).arg(shown)
                                            : Ko("%1개").arg(found.size()));
}

QString frmSearch::Query() const {
    QString text = txtSearch_->Text();
    if (!preedit_.isEmpty())
        text.insert(txtSearch_->cursorPosition(), preedit_);
    return text;
}

void frmSearch::txtSearch_EnterPress() {
    Open(lvSearchResult_->topLevelItem(0));
}

QTreeWidgetItem* frmSearch::TreeNodeOf(QTreeWidgetItem* item) const {
    if (item == nullptr)
        return nullptr;
    return main_.Favorites()->tvList()->Node(item->data(0, kKeyRole).toString());
}

void frmSearch::lvSearchResult_Click(QTreeWidgetItem* item) {
    // A site removed from the tree since the window opened has no node.
    if (QTreeWidgetItem* node = TreeNodeOf(item))
        main_.ItemClick(node);
}

void frmSearch::lvSearchResult_DblClick(QTreeWidgetItem* item) {
    Open(item);
}

void frmSearch::Open(QTreeWidgetItem* item) {
    QTreeWidgetItem* node = TreeNodeOf(item);
    if (node == nullptr)
        return;
    lvSearchResult_->setCurrentItem(item);
    main_.ItemClick(node);
    main_.Favorites()->tvList_DblClick(node);
}

bool frmSearch::eventFilter(QObject* watched, QEvent* event) {
    // A Korean input method holds each syllable back until the next one
    // starts; the list follows the syllable being composed too.
    if (watched == txtSearch_ && event->type() == QEvent::InputMethod) {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        preedit_ = input->preeditString();
        // A commit changes the text, and that change searches.
        if (input->commitString().isEmpty() && input->replacementLength() == 0)
            txtSearch_Change();
        return false;
    }
    // Down from the box goes to the results.
    if (watched == txtSearch_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        lvSearchResult_->topLevelItemCount() > 0) {
        lvSearchResult_->setFocus();
        lvSearchResult_->setCurrentItem(lvSearchResult_->topLevelItem(0));
        return true;
    }
    if (watched == lvSearchResult_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Open(lvSearchResult_->currentItem());
            return true;
        }
    }
    return SkinnedDialog::eventFilter(watched, event);
}

void OpenSearch(frmMain& main, const QString& text) {
    frmSearch* window = main.findChild<frmSearch*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr)
        window = new frmSearch(main);
    window->Search(text);
    window->show();
    window->raise();
    window->activateWindow();
    // Showing the window focuses the box as a Tab would, selecting its text;
    // the user goes on typing after it instead.
    window->txtSearch()->deselect();
    window->txtSearch()->end(false);
}

}  // namespace fav
