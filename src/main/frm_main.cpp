#include "main/frm_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QShowEvent>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/frm_config.h"
#include "app/idle_watch.h"
#include "app/image_button.h"
#include "app/lists_ahead.h"
#include "app/plain_text.h"
#include "app/prompts.h"
#include "app/protection_follow.h"
#include "app/request.h"
#include "app/site_protection.h"
#include "app/skin.h"
#include "app/text_box.h"
#include "app/window_dragger.h"
#include "app/window_helpers.h"
#include "app_core/settings.h"
#include "browser/find_browser.h"
#include "main/browser_start_row.h"
#include "main/category_tabs.h"
#include "main/edge_resizer.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_search.h"
#include "main/main_actions.h"
#include "main/main_window_editing.h"
#include "main/offline_view.h"
#include "main/protection_change.h"
#include "main/seal_upgrade.h"
#include "main/search_box.h"
#include "main/service_follow.h"
#include "main/service_watch.h"
#include "main/tree_clipboard.h"
#include "model/clipboard_paste.h"
#include "model/node_keys.h"
#include "model/offline_lists.h"
#include "model/session_secrets.h"
#include "model/site_list.h"
#include "platform/own_frame.h"
#include "platform/window_activation.h"
#include "platform/window_browser_calls.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"
#include "shell/main_window_tray.h"
#include "shell/sys_tray.h"

namespace fav {
namespace {

constexpr const char* kNoTrayQuestion =
    "이 데스크톱에는 알림 영역(트레이)이 없어 창을 숨기면 다시 열 수 없습니다. "
    "즐겨찾기를 종료할까요?\n(아니요를 누르면 창이 그대로 열려 있습니다.)";

PixelRect ToPixelRect(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

WindowShowState ShowStateOf(const QWidget& window) {
    if (window.windowState().testFlag(Qt::WindowMinimized))
        return WindowShowState::Minimized;
    if (window.windowState().testFlag(Qt::WindowMaximized))
        return WindowShowState::Maximized;
    return WindowShowState::Normal;
}

}  // namespace

frmMain::frmMain(AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      context_(context),
      frame_(std::make_unique<OwnFrame>(*this, [this](bool compositorDraws) {
          compositorTitle_ = compositorDraws;
          titleBand_->setVisible(!compositorDraws);
          update();
      })) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(AppIcon());
    BuildChrome();
    Form_Load();
    // The desktop session ending closes the window for good, tray or not.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { sessionEnding_ = true; });
}

frmMain::~frmMain() {
    // An open label editor commits when the window goes; by then the
    // commands it would reach are gone.
    editing_.reset();
    // Before the toolkit drops the window's compositor side.
    frame_->Hiding();
}

void frmMain::setVisible(bool visible) {
    if (!visible)
        frame_->Hiding();
    QWidget::setVisible(visible);
    if (visible)
        frame_->Shown();
}

void frmMain::imgMin_Click() {
    if (WindowsCanBeMinimized())
        showMinimized();
    else
        HideToTray();
}

void frmMain::BuildChrome() {
    imgClose_ = new ImageButton(TitleButtonPictures(TitleGlyph::Close), this);
    imgMin_ = new ImageButton(TitleButtonPictures(TitleGlyph::Minimize), this);
    // Out of the Tab order, as a window frame's buttons are.
    imgClose_->setFocusPolicy(Qt::NoFocus);
    imgMin_->setFocusPolicy(Qt::NoFocus);
    imgClose_->setObjectName(QStringLiteral("imgClose"));
    imgMin_->setObjectName(QStringLiteral("imgMin"));
    imgClose_->setAccessibleName(Ko("닫기"));
    imgMin_->setAccessibleName(Ko("최소화"));
    LetThroughHeldInput(imgClose_);
    LetThroughHeldInput(imgMin_);
    connect(imgClose_, &ImageButton::clicked, this, &frmMain::close);
    connect(imgMin_, &ImageButton::clicked, this, &frmMain::imgMin_Click);

    // The band itself is painted with the window; this only places its buttons.
    auto* titleBand = new QWidget(this);
    titleBand->setObjectName(QStringLiteral("TitleBand"));
    titleBand_ = titleBand;
    titleBand->setFixedHeight(skin::kHeaderHeight);
    auto* titleRow = new QHBoxLayout(titleBand);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    titleRow->addStretch();
    titleRow->addWidget(imgMin_);
    titleRow->addWidget(imgClose_);

    topMenuRow_ = new QHBoxLayout;
    topMenuRow_->setSpacing(4);
    topMenuRow_->addStretch();

    contentArea_ = new QWidget(this);
    contentArea_->setObjectName(QStringLiteral("ContentArea"));
    auto* contentLayout = new QVBoxLayout(contentArea_);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    auto* bottomRow = new QHBoxLayout;
    bottomRow->addStretch();
    auto* grip = new QSizeGrip(this);
    grip->setAccessibleName(Ko("창 크기 조절"));
    LetThroughHeldInput(grip);
    bottomRow->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 4, 2);
    layout->setSpacing(6);
    layout->addWidget(titleBand);
    layout->addLayout(topMenuRow_);
    layout->addWidget(contentArea_, 1);
    BuildBusyRow();
    layout->addWidget(busyRow_);
    layout->addWidget(MakeBrowserStartRow(context_.browserStart, this));
    layout->addLayout(bottomRow);

    actions_ = new MainActions(this);
    const std::vector<ImageButton*> topMenu = actions_->MakeTopMenuButtons(this);
    for (ImageButton* button : topMenu)
        topMenuRow_->insertWidget(topMenuRow_->count() - 1, button);
    mnuTrayPopup_ = actions_->TrayPopup();
    // The tray's menu ends the program or the session even while a wait
    // holds the window's input.
    LetThroughHeldInput(mnuTrayPopup_);
    // The window's own commands; the editing ones are joined in
    // MainWindowEditing.
    const auto on = [this](MainCommand command, void (frmMain::*run)()) {
        connect(actions_->Action(command), &QAction::triggered, this, run);
    };
    on(MainCommand::Settings, &frmMain::OpenSettings);
    on(MainCommand::Logout, &frmMain::mnuLogout_Click);
    on(MainCommand::Open, &frmMain::mnuOpen_Click);
    on(MainCommand::Exit, &frmMain::mnuExit_Click);

    BuildFavorites();
    BuildTreeEditing();
    // The commands come right after the search box in the Tab order, where
    // the focus starts, before the tabs and the tree with their many stops.
    if (auto* searchButton = contentArea_->findChild<ImageButton*>(QStringLiteral("imgSearch"))) {
        QWidget* previous = searchButton;
        for (ImageButton* button : topMenu) {
            setTabOrder(previous, button);
            previous = button;
        }
    }
    new WindowDragger(this);
    new EdgeResizer(this);
    // The window opens (and comes back from the tray) with the search box
    // focused, never a button that a stray Enter would press.
    if (auto* search = contentArea_->findChild<TextBox*>(QStringLiteral("txtSearch")))
        search->setFocus();
}

void frmMain::BuildBusyRow() {
    requests_ = new RequestTracker(this);
    busyRow_ = new QWidget(this);
    busyRow_->setObjectName(QStringLiteral("BusyRow"));
    auto* label = new QLabel(Ko("서비스의 응답을 기다리는 중입니다..."), busyRow_);
    label->setObjectName(QStringLiteral("lblBusy"));
    label->setAccessibleName(Ko("진행 상태"));
    auto* cancel = new QPushButton(Ko("취소"), busyRow_);
    cancel->setObjectName(QStringLiteral("cmdCancelRequest"));
    cancel->setAccessibleName(Ko("요청 취소"));
    cancel->setToolTip(Ko("기다리는 요청을 취소합니다 (Esc)"));
    LetAbandonRequest(cancel);
    connect(cancel, &QPushButton::clicked, requests_, &RequestTracker::CancelAll);
    auto* row = new QHBoxLayout(busyRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label, 1);
    row->addWidget(cancel);
    busyRow_->hide();
    // A quick answer passes without the row flashing up; a slow one shows it.
    busyDelay_ = new QTimer(this);
    busyDelay_->setSingleShot(true);
    busyDelay_->setInterval(250);
    connect(busyDelay_, &QTimer::timeout, busyRow_, &QWidget::show);
    connect(requests_, &RequestTracker::BusyChanged, this, [this, label](bool busy) {
        if (busy) {
            label->setText(Ko("서비스의 응답을 기다리는 중입니다..."));
            busyDelay_->start();
            return;
        }
        busyDelay_->stop();
        busyRow_->hide();
    });
    connect(requests_, &RequestTracker::Progress, this, [label](int done, int total) {
        label->setText(Ko("처리하는 중입니다... (%1/%2)").arg(done).arg(total));
    });
}

void frmMain::BuildFavorites() {
    browser_ = std::make_unique<WindowBrowserCalls>(context_.browser, context_.shell, this);
    FavoritesPanel::Actions actions;
    // On the browser's thread: the window goes on at once, and nothing
    // comes back.
    actions.openSite = [this](const std::string& url) {
        browser_->Run([url](BrowserWindowList& windows,
                            ShellOpener& opener) { OpenSiteOrBringToFront(windows, opener, url); },
                      {});
    };
    // A protected password is opened first, asking the protection password
    // once a session; the login goes on after a correct answer.
    actions.loginToSite = [this](const siteinfo& site) {
        Detach(WithOpenedPassword(
            this, context_, site,
            [this](const siteinfo& opened) { watcher_->BeginSiteLogin(opened); },
            [this](const siteinfo& opened) {
                Detach(StoreInBoundForm(Parts(), favorites_->SelectedCategoryIdx(), opened));
            }));
    };
    actions.prompts = context_.prompts;
    actions.protectionRead = [this](const AccountProtection& state) {
        Detach(FollowServiceProtection(this, context_, state));
    };
    // The search box sits above the tabs and opens the search window.
    auto* search = new SearchBox(contentArea_);
    contentArea_->layout()->addWidget(search);
    connect(search, &SearchBox::SearchRequested, this,
            [this](const QString& text) { OpenSearch(Parts(), text); });
    favorites_ = new FavoritesPanel(context_.service, std::move(actions), contentArea_);
    contentArea_->layout()->addWidget(favorites_);

    timerBrowserCheck_ = new QTimer(this);
    timerBrowserCheck_->setObjectName(QStringLiteral("TimerBrowserCheck"));
    timerBrowserCheck_->setInterval(1000);
    watchClock_ = std::make_unique<SteadyWatchClock>();
    LoginWatchHooks hooks;
    hooks.ReadSettings = [] {
        return LoginWatchSettings{Settings().UseAutoLogin, Settings().LoginTray};
    };
    hooks.HideToTray = [this] { HideToTray(); };
    hooks.SetTimerEnabled = [this](bool on) {
        if (on)
            timerBrowserCheck_->start();
        else
            timerBrowserCheck_->stop();
    };
    hooks.TellRefusal = [this](const LoginFillResult& refused) {
        // The look has brought the page to the front by now; shown from the
        // event loop, outside the watch's own step, the message stands
        // above it.
        const QString text = QString::fromStdString(RefusalMessage(refused));
        QTimer::singleShot(0, this, [this, text] {
            if (context_.prompts != nullptr && !unloaded_)
                context_.prompts->ShowMessage(this, text, MessageIcon::Exclamation);
        });
    };
    const SessionState& session = Session();
    watcher_ = std::make_unique<LoginWatcher>(
        *browser_, *watchClock_,
        LoginPatternLists{session.IdPatterns, session.PwdPatterns, session.LoginPatterns},
        std::move(hooks));
    connect(timerBrowserCheck_, &QTimer::timeout, this, [this] { watcher_->BrowserCheckTick(); });
}

void frmMain::BuildTreeEditing() {
    clipboard_ = std::make_unique<TreeClipboard>(TreeClipboardHost{
        this, &context_, favorites_,
        [this](const PastedItem& item) {
            ShowAddedItem(item.parent, item.idx, QString::fromStdString(item.name), item.isfolder,
                          static_cast<int>(item.image));
        },
        [this](FavoriteNode node) { ItemClick(node); }});
    editing_ = std::make_unique<MainWindowEditing>(
        MainWindowEditingHost{Parts(),
                              [this](std::int32_t category, std::int32_t parent, std::int32_t idx,
                                     const QString& name, bool isfolder, bool noedit, int icon) {
                                  AddFavoriteItem(category, parent, idx, name, isfolder, noedit,
                                                  icon);
                              },
                              Importing, [this](FavoriteNode node) { ItemClick(node); }},
        *actions_, *clipboard_);
}

void frmMain::ItemClick(FavoriteNode item) {
    favorites_->ItemClick(item);
}

void frmMain::AddFavoriteItem(std::int32_t category, std::int32_t parent, std::int32_t idx,
                              const QString& name, bool isfolder, bool noedit, int Icon) {
    Detach(AddAndPlace(category, parent, idx, name, isfolder, noedit, Icon));
}

Task<void> frmMain::AddAndPlace(std::int32_t category, std::int32_t parent, std::int32_t idx,
                                QString name, bool isfolder, bool noedit, int Icon) {
    FavoritesTreeView* tree = favorites_->tvList();
    const std::string key = isfolder ? FolderKey(idx) : SiteKey(idx);
    const std::string parentKey = parent != 0 ? FolderKey(parent) : std::string(kRootKey);
    FavoriteNode node =
        tree->AddNode(QString::fromStdString(parentKey), QString::fromStdString(key), name,
                      static_cast<NodeImage>(Icon));
    if (node != nullptr) {
        FavoriteNode owner = node->parent();
        const int at = node.Index().row();
        FavoriteNode neighbour = at > 0 ? owner->child(at - 1) : owner;
        const std::int32_t position =
            IndexFromKey(FavoritesTreeView::KeyOf(neighbour).toStdString());
        // The service keeps its own order; a refused position leaves the
        // node where the tree shows it until the next load. Based on the
        // add's revision, which the adder noted.
        const std::optional<std::int64_t> base =
            favorites_->Revisions().ItemBase(key, SiteList().get());
        auto placing = AskService(this, context_.service,
                                  [category, idx, position, base](const ServiceClient& service) {
                                      return PlaceItem(service, category, idx, position, base);
                                  });
        const ChangeAnswer placed = co_await placing;
        // The place raised the item's revision: noted, or the user's next
        // change of it (the rename typed right away) would read as another
        // PC's.
        if (placed.text == kAnswerOk && placed.revision)
            favorites_->Revisions().NoteOwnChange(category, key, *placed.revision,
                                                  SiteList().get());
        // The wait may have reloaded the tree; the node is found again.
        node = tree->Node(QString::fromStdString(key));
    }
    if (node == nullptr) {
        LeftPressRefresh();
        co_return;
    }
    // The new node stays selected: a refresh from the top-left node here
    // would select the root and close the label just opened for typing.
    ItemClick(node);
    tree->ScrollToNode(node);
    if (isfolder && !noedit)
        tree->StartLabelEdit(node);
}

MainWindowParts frmMain::Parts() {
    return {
        context_, *this, *favorites_,
        [this](std::int32_t category, std::int32_t parent, std::int32_t idx, const QString& name,
               int image) { AddFavoriteItem(category, parent, idx, name, false, true, image); },
        [this](const QString& key) { RemoveFavoriteItem(key); }};
}

void frmMain::ShowAddedItem(std::int32_t parent, std::int32_t idx, const QString& name,
                            bool isfolder, int Icon) {
    FavoritesTreeView* tree = favorites_->tvList();
    const std::string key = isfolder ? FolderKey(idx) : SiteKey(idx);
    const std::string parentKey = parent != 0 ? FolderKey(parent) : std::string(kRootKey);
    FavoriteNode node =
        tree->AddNode(QString::fromStdString(parentKey), QString::fromStdString(key), name,
                      static_cast<NodeImage>(Icon));
    if (node == nullptr)
        return;
    ItemClick(node);
    tree->ScrollToNode(node);
}

void frmMain::RemoveFavoriteItem(const QString& key) {
    if (favorites_->tvList()->RemoveNode(key))
        LeftPressRefresh();
}

void frmMain::RenameFavoriteItem(const QString& key, const QString& name) {
    favorites_->tvList()->RenameNode(key, name);
}

void frmMain::LeftPressRefresh() {
    ItemClick(favorites_->tvList()->NodeAt(QPoint(0, 0)));
}

void frmMain::Form_Load() {
    const SettingsRecord& s = Settings();
    if (s.WindowAlpha > 0)
        SetWindowOpacity(this, EffectiveWindowAlpha(s.WindowAlpha));

    QScreen* primary = QGuiApplication::primaryScreen();
    std::vector<PixelRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(ToPixelRect(screen->availableGeometry()));
    const PixelRect primaryArea =
        primary != nullptr ? ToPixelRect(primary->availableGeometry()) : PixelRect{0, 0, 800, 600};
    placement_ = PlaceMainWindow(s, kDesignedWidth, kDesignedHeight, primaryArea, screens);
    // Never narrower than the top menu's buttons side by side: squeezed,
    // they would overlap and the last one be cut.
    setMinimumSize(QSize(220, 300).expandedTo(layout()->minimumSize()));
    const PixelRect& g = placement_.geometry;
    setGeometry(g.left, g.top, g.width, g.height);

    setWindowTitle(
        PlainTitle(Ko("즐겨찾기 v") + QString::fromStdString(Session().AppVersion) + Ko(" beta")));

    tray_ = CreateMainWindowTray(*this, *mnuTrayPopup_, [this] { RestoreFromTray(); });
    if (s.AlwaysTop)
        SetTopmost(this);
    timerInputCheck_ = StartTimerInputCheck(this, context_.idle);
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing to press where "_" would do nothing: no minimised state and
    // no tray to go to.
    imgMin_->setVisible(WindowsCanBeMinimized() || (tray_ && clsSysTray::Available()));
    if (listsRequested_)
        return;
    listsRequested_ = true;
    // The lists come after the window is on screen, so the user sees it
    // painting while they load instead of nothing at all.
    QTimer::singleShot(0, this, &frmMain::LoadLists);
}

void frmMain::LoadLists() {
    Detach(LoadListsJob());
}

Task<void> frmMain::LoadListsJob() {
    if (unloaded_)
        co_return;
    Task<void> lists = favorites_->FirstLoad(std::move(listsAhead_));
    co_await lists;
    if (offline_ == nullptr)
        serviceWatch_ = WatchServiceFor(*favorites_, context_, [this] { return !unloaded_; });
    favorites_->SetAddress(QString::fromStdString(Settings().DefaultUrl));
    if (offline_ != nullptr) {
        // The service is out of reach: its banner is too.
        listsLoaded_ = true;
        emit ListsArrived();
        co_return;
    }
    auto banner = AskService(this, context_.service, [](const ServiceClient& service) {
        return service.GetFile("/" + std::string(kBannerFile));
    });
    const std::string html = co_await banner;
    favorites_->ShowBanner(QString::fromStdString(html));
    listsLoaded_ = true;
    emit ListsArrived();
}

void frmMain::UseListsAhead(std::unique_ptr<ListsAhead> ahead) {
    listsAhead_ = std::move(ahead);
}

void frmMain::UseOfflineCopy(std::shared_ptr<const OfflineLists> lists) {
    const std::int64_t savedAt = lists->savedAt;
    favorites_->UseOfflineLists(std::move(lists));
    offline_ = new OfflineView(*actions_, *favorites_, context_, savedAt, contentArea_);
    static_cast<QBoxLayout*>(contentArea_->layout())->insertWidget(0, offline_);
}

void frmMain::ShowAsStored() {
    switch (placement_.state) {
        case WindowShowState::Minimized:
            showMinimized();
            break;
        case WindowShowState::Maximized:
            showMaximized();
            break;
        case WindowShowState::Normal:
            show();
            break;
    }
}

void frmMain::OpenSettings() {
    Detach(RunSettings());
}

Task<void> frmMain::RunSettings() {
    // From the tray's menu the window comes back first, and the settings
    // open over it.
    if (!isVisible() || isMinimized())
        RestoreFromTray();
    // The tray's menu still reaches the program while the window is open:
    // the open one comes forward instead of a second.
    if (auto* open = findChild<frmConfig*>(); open != nullptr && open->isVisible()) {
        BringWindowToFront(open);
        co_return;
    }
    const OwnedDialog<frmConfig> config(context_, this);
    auto configuring = ShowDialog(*config, this);
    co_await configuring;
    // Whichever way the window closed, the stored settings are applied again.
    if (Settings().AlwaysTop)
        SetTopmost(this);
    else
        ClearTopmost(this);
    ApplyAutoRun(context_, Settings().AutoRun);
    RunProtectionChange(Parts(), config->ChosenProtectionChange());
}

void frmMain::RestoreFromTray() {
    if (tray_)
        tray_->RemoveFromSysTray();
    BringWindowToFront(this);
}

void frmMain::mnuOpen_Click() {
    RestoreFromTray();
}

void frmMain::mnuLogout_Click() {
    emit LogoutRequested();
}

void frmMain::mnuExit_Click() {
    if (tray_)
        tray_->RemoveFromSysTray();
    AutoLogout = true;
    close();
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    const UnloadMode mode = sessionEnding_         ? UnloadMode::SessionEnding
                            : event->spontaneous() ? UnloadMode::User
                                                   : UnloadMode::Code;
    if (Form_QueryUnload(mode)) {
        event->ignore();
        return;
    }
    event->accept();
    emit Unloaded();
}

bool frmMain::Form_QueryUnload(UnloadMode mode) {
    if (mode == UnloadMode::SessionEnding)
        AutoLogout = true;
    if (!Settings().ExitTray || AutoLogout) {
        RealUnload();
        return false;
    }
    // On Wayland a program cannot bring back its own minimised window:
    // without a notification area now, closing asks instead of hiding.
    if (WindowsOnWayland() && !(tray_ && clsSysTray::Available())) {
        Detach(AskCloseWithoutTray());
        return true;
    }
    HideToTray();
    return true;
}

Task<void> frmMain::AskCloseWithoutTray() {
    // The window stays while the question is up; a yes closes it for real.
    auto asked = context_.prompts->AskYesNo(this, Ko(kNoTrayQuestion));
    if (!co_await asked)
        co_return;
    AutoLogout = true;
    close();
}

void frmMain::RealUnload() {
    // Nothing the window waited for is taken any more: a command never goes
    // on against a window that has unloaded.
    requests_->AbandonAll();
    serviceWatch_.reset();
    favorites_->StopFollowing();
    actions_->SessionEnded();
    // The icon goes with every real unload, also an automatic logout's.
    tray_.reset();
    timerInputCheck_->stop();
    Importing = false;
    AutoLogout = false;
    timerBrowserCheck_->stop();
    watcher_->Reset();
    // Logins and the transport's buffers are wiped, not just let go.
    ForgetSessionSecrets();
    const WindowShowState state = ShowStateOf(*this);
    StoreMainWindowPlacement(Settings(), state, {x(), y(), width(), height()});
    SaveSettingsOrLog(context_);
    unloaded_ = true;
}

void frmMain::HideToTray() {
    if (tray_ && clsSysTray::Available()) {
        tray_->IconInSysTray();
        hide();
        return;
    }
    // Without a notification area a hidden window could never be brought
    // back; it waits on the task bar instead, the session going on. On
    // Wayland not even that: the program could not restore it, so it stays.
    if (!WindowsOnWayland())
        showMinimized();
}

void frmMain::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (compositorTitle_) {
        painter.fillRect(rect(), skin::kBody);
        return;
    }
    PaintFormBackground(painter, rect(), windowTitle());
}

void frmMain::contextMenuEvent(QContextMenuEvent* event) {
    // The tray's menu on the window's own body too, so the program can be
    // ended where the desktop has no notification area.
    mnuTrayPopup_->popup(event->globalPos());
}

}  // namespace fav
