// The category tabs: the tabs keep their keys and captions, a selection can be
// empty, and only the user's own choice of another tab announces a change.
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui_test_support.h"
#include "main/category_tabs.h"

namespace fav::testing {

// Exercises CategoryTabs, a strip of checkable tool buttons where each button is tied to a
// category key and a caption. Each slot builds its own strip and fills it with Add, usually
// through AddThree. Where clicks matter, it shows the strip first so that QTest mouse events reach
// the buttons. Selection comes from two sources: SetSelected from code, which must stay silent,
// and real clicks, which QSignalSpy watches on CategoryChanged and MouseDown. Results are read
// back only through the strip's own accessors, so the same lookups serve both empty and filled
// strips.
class CategoryTabsTest final : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWithNothingSelected();
    void addKeepsKeysAndCaptionsInOrder();
    void setSelected_data();
    void setSelected();
    void clearDropsEveryTabAndTheSelection();
    void userClickOnAnotherTabAnnouncesIt();
    void clickOnTheSelectedTabAnnouncesNothing();
    void selectingInCodeAnnouncesNothing();
    void disabledTabsIgnoreClicks();
    void mouseDownCarriesTheTabKey_data();
    void mouseDownCarriesTheTabKey();
    void mouseDownOnTheEmptyStripHasNoKey();
    void clearInsideTheChangeHandlerIsSafe();
    void tenTabsInANarrowRowAreCutButAllReachable();
};

namespace {

// Three tabs as a category list gives them, the Korean captions included.
void AddThree(CategoryTabs& tabs) {
    // The keys are irregular on purpose: cat07 has a leading zero, so a later row can show that
    // matching is by exact string. The third caption holds an ampersand that later checks compare
    // verbatim against the button text.
    tabs.Add("cat3", Ko("즐겨찾기"));
    tabs.Add("cat07", Ko("업무"));
    tabs.Add("cat12", Ko("쇼핑 & 뉴스"));
}

// Shown, so that clicks reach the buttons.
void Show(CategoryTabs& tabs) {
    // The fixed 400 by 30 size leaves room past the three tabs. Waiting for exposure keeps later
    // clicks from being sent to a window that is not yet mapped.
    tabs.resize(400, 30);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
}

}  // namespace

void CategoryTabsTest::startsEmptyWithNothingSelected() {
    CategoryTabs tabs;
    // The strip carries this fixed object name from construction, before any tab exists.
    QCOMPARE(tabs.objectName(), QString("ctlCategory1"));
    QCOMPARE(tabs.ItemCount(), 0);
    QCOMPARE(tabs.SelKey(), QString());
    QCOMPARE(tabs.SelText(), QString());
    // Lookups past the end, and a negative index, return an empty key and a null tab instead of
    // failing, even on an empty strip.
    QCOMPARE(tabs.KeyAt(0), QString());
    QVERIFY(tabs.TabAt(0) == nullptr);
    QVERIFY(tabs.TabAt(-1) == nullptr);
}

void CategoryTabsTest::addKeepsKeysAndCaptionsInOrder() {
    CategoryTabs tabs;
    AddThree(tabs);
    QCOMPARE(tabs.ItemCount(), 3);
    const QStringList keys{"cat3", "cat07", "cat12"};
    const QStringList captions{Ko("즐겨찾기"), Ko("업무"), Ko("쇼핑 & 뉴스")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs.KeyAt(i), keys[i]);
        QVERIFY(tabs.TabAt(i) != nullptr);
        QCOMPARE(tabs.TabAt(i)->text(), captions[i]);
        QVERIFY(!tabs.TabAt(i)->isChecked());
    }
    // One past the last tab behaves like an empty strip: an empty key.
    QCOMPARE(tabs.KeyAt(3), QString());
    // Adding selects nothing by itself.
    QCOMPARE(tabs.SelKey(), QString());
}

void CategoryTabsTest::setSelected_data() {
    QTest::addColumn<QStringList>("keys");  // selected in turn
    QTest::addColumn<QString>("selKey");
    QTest::addColumn<QString>("selText");
    QTest::addColumn<int>("checked");  // the one checked button, -1 for none

    QTest::newRow("first") << QStringList{"cat3"} << "cat3" << Ko("즐겨찾기") << 0;
    QTest::newRow("last") << QStringList{"cat12"} << "cat12" << Ko("쇼핑 & 뉴스") << 2;
    QTest::newRow("key kept as sent") << QStringList{"cat07"} << "cat07" << Ko("업무") << 1;
    // cat7 would land on index 1 if keys were compared as numbers. Here nothing is selected, which
    // proves the comparison is by exact text.
    QTest::newRow("same index, other text") << QStringList{"cat7"} << ""
                                            << "" << -1;
    QTest::newRow("unknown key") << QStringList{"cat99"} << ""
                                 << "" << -1;
    QTest::newRow("empty key") << QStringList{""} << ""
                               << "" << -1;
    QTest::newRow("another, then another")
        << QStringList{"cat3", "cat12"} << "cat12" << Ko("쇼핑 & 뉴스") << 2;
    // An unknown key after a valid one does not keep the earlier choice. It empties SelKey and
    // SelText and unchecks every button.
    QTest::newRow("unknown key drops the selection") << QStringList{"cat07", "cat99"} << ""
                                                     << "" << -1;
}

void CategoryTabsTest::setSelected() {
    QFETCH(QStringList, keys);
    QFETCH(QString, selKey);
    QFETCH(QString, selText);
    QFETCH(int, checked);
    CategoryTabs tabs;
    AddThree(tabs);
    // The keys are applied in order, so only the last one decides the expected state.
    for (const QString& key : keys)
        tabs.SetSelected(key);
    QCOMPARE(tabs.SelKey(), selKey);
    QCOMPARE(tabs.SelText(), selText);
    // At most one button is checked. When checked is -1, i == checked is false for every i, so
    // every button must be unchecked.
    for (int i = 0; i < tabs.ItemCount(); ++i)
        QCOMPARE(tabs.TabAt(i)->isChecked(), i == checked);
}

void CategoryTabsTest::clearDropsEveryTabAndTheSelection() {
    CategoryTabs tabs;
    AddThree(tabs);
    tabs.SetSelected("cat07");
    // Clear removes the buttons and the selection together. Afterwards SelKey cannot name a tab
    // that no longer exists.
    tabs.Clear();
    QCOMPARE(tabs.ItemCount(), 0);
    QCOMPARE(tabs.SelKey(), QString());
    QCOMPARE(tabs.SelText(), QString());

    // Filled again, the old selection does not come back.
    tabs.Add("cat5", Ko("새 카테고리"));
    QCOMPARE(tabs.ItemCount(), 1);
    QCOMPARE(tabs.KeyAt(0), QString("cat5"));
    QCOMPARE(tabs.SelKey(), QString());
}

void CategoryTabsTest::userClickOnAnotherTabAnnouncesIt() {
    CategoryTabs tabs;
    AddThree(tabs);
    tabs.SetSelected("cat3");
    Show(tabs);
    // The spy is attached after the code-side SetSelected, so it counts only what the clicks
    // cause.
    QSignalSpy changed(&tabs, &CategoryTabs::CategoryChanged);

    QTest::mouseClick(tabs.TabAt(1), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    // The signal's first argument is the newly chosen key, taken from the clicked tab.
    QCOMPARE(changed.at(0).at(0).toString(), QString("cat07"));
    QCOMPARE(tabs.SelKey(), QString("cat07"));
    QCOMPARE(tabs.SelText(), Ko("업무"));
    // Checking is exclusive: choosing tab 1 unchecks tab 0.
    QVERIFY(!tabs.TabAt(0)->isChecked());
    QVERIFY(tabs.TabAt(1)->isChecked());

    QTest::mouseClick(tabs.TabAt(2), Qt::LeftButton);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QString("cat12"));
    QCOMPARE(tabs.SelKey(), QString("cat12"));
}

void CategoryTabsTest::clickOnTheSelectedTabAnnouncesNothing() {
    CategoryTabs tabs;
    AddThree(tabs);
    tabs.SetSelected("cat07");
    Show(tabs);
    QSignalSpy changed(&tabs, &CategoryTabs::CategoryChanged);
    QTest::mouseClick(tabs.TabAt(1), Qt::LeftButton);
    // Pressing the already chosen tab must not emit, or a listener would reload for no change.
    QCOMPARE(changed.count(), 0);
    // A checkable button unchecks itself on a click; the tab must stay chosen.
    QCOMPARE(tabs.SelKey(), QString("cat07"));
    QVERIFY(tabs.TabAt(1)->isChecked());
}

void CategoryTabsTest::selectingInCodeAnnouncesNothing() {
    CategoryTabs tabs;
    // The strip is shown before it is filled, so any emission while tabs are added to a visible
    // strip would also be counted.
    Show(tabs);
    QSignalSpy changed(&tabs, &CategoryTabs::CategoryChanged);
    AddThree(tabs);
    tabs.SetSelected("cat12");
    tabs.SetSelected("cat3");
    // An unknown key, which drops the selection, is just as silent as a valid one.
    tabs.SetSelected("cat99");
    tabs.Clear();
    QCOMPARE(changed.count(), 0);
}

void CategoryTabsTest::disabledTabsIgnoreClicks() {
    CategoryTabs tabs;
    AddThree(tabs);
    tabs.SetSelected("cat3");
    Show(tabs);
    QSignalSpy changed(&tabs, &CategoryTabs::CategoryChanged);

    // SetEnabled acts on the whole strip, so the strip's own isEnabled reports the change.
    tabs.SetEnabled(false);
    QVERIFY(!tabs.isEnabled());
    // A click on a button of the disabled strip neither emits nor moves the selection away from
    // cat3.
    QTest::mouseClick(tabs.TabAt(2), Qt::LeftButton);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(tabs.SelKey(), QString("cat3"));

    tabs.SetEnabled(true);
    QTest::mouseClick(tabs.TabAt(2), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(tabs.SelKey(), QString("cat12"));
}

void CategoryTabsTest::mouseDownCarriesTheTabKey_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("key");
    QTest::newRow("left on the first") << 0 << Qt::LeftButton << "cat3";
    QTest::newRow("right on the second") << 1 << Qt::RightButton << "cat07";
    QTest::newRow("right on the selected") << 2 << Qt::RightButton << "cat12";
}

void CategoryTabsTest::mouseDownCarriesTheTabKey() {
    QFETCH(int, tab);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, key);
    CategoryTabs tabs;
    AddThree(tabs);
    tabs.SetSelected("cat12");
    Show(tabs);
    QSignalSpy down(&tabs, &CategoryTabs::MouseDown);
    QSignalSpy changed(&tabs, &CategoryTabs::CategoryChanged);

    // Only the press is sent here. MouseDown must fire on the press itself, before any release.
    QTest::mousePress(tabs.TabAt(tab), button);
    // Once: the tab's press must not reach the strip as a second, keyless one.
    QCOMPARE(down.count(), 1);
    // The arguments are, in order, the button, the tab key and, as the empty-strip test shows, a
    // global position.
    QCOMPARE(down.at(0).at(0).value<Qt::MouseButton>(), button);
    QCOMPARE(down.at(0).at(1).toString(), key);
    QTest::mouseRelease(tabs.TabAt(tab), button);
    // A right press is for the category menu: it chooses no tab.
    if (button == Qt::RightButton) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(tabs.SelKey(), QString("cat12"));
    }
}

void CategoryTabsTest::mouseDownOnTheEmptyStripHasNoKey() {
    CategoryTabs tabs;
    tabs.Add("cat3", Ko("즐겨찾기"));
    Show(tabs);
    QSignalSpy down(&tabs, &CategoryTabs::MouseDown);
    // The right end of the strip is the stretch behind the last tab.
    const QPoint strip(tabs.width() - 5, tabs.height() / 2);
    QVERIFY(tabs.childAt(strip) == nullptr);
    QTest::mousePress(&tabs, Qt::RightButton, {}, strip);
    QCOMPARE(down.count(), 1);
    QCOMPARE(down.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(down.at(0).at(1).toString(), QString());
    // The third argument is the press point mapped to global coordinates, ready for placing a
    // popup menu.
    QCOMPARE(down.at(0).at(2).toPoint(), tabs.mapToGlobal(strip));
}

void CategoryTabsTest::clearInsideTheChangeHandlerIsSafe() {
    // The main window reloads the categories from a tab's own click.
    CategoryTabs tabs;
    AddThree(tabs);
    tabs.SetSelected("cat3");
    Show(tabs);
    // The handler clears and refills the strip while the clicked button is still emitting. This is
    // the path that must not touch a destroyed button.
    connect(&tabs, &CategoryTabs::CategoryChanged, &tabs, [&tabs](const QString& key) {
        tabs.Clear();
        AddThree(tabs);
        tabs.SetSelected(key);
    });
    QTest::mouseClick(tabs.TabAt(2), Qt::LeftButton);
    // Any buttons that Clear left for deferred deletion are destroyed here. findChildren then
    // counts only the live ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(tabs.ItemCount(), 3);
    QCOMPARE(tabs.SelKey(), QString("cat12"));
    // Exactly three buttons remain: the old set left no children behind.
    QCOMPARE(tabs.findChildren<QToolButton*>().size(), 3);

    // The rebuilt buttons answer clicks just as the first set did.
    QTest::mouseClick(tabs.TabAt(0), Qt::LeftButton);
    QCOMPARE(tabs.SelKey(), QString("cat3"));
}

// Ten categories in the main window's default width: the tabs run on in
// rows, each with its own whole name, none clipped or overlapping, all on
// screen to click; only a name longer than a whole row is cut with "…",
// keeping its full name as tooltip and accessible name.
void CategoryTabsTest::tenTabsInANarrowRowAreCutButAllReachable() {
    QWidget window;
    // A zero-margin layout with a trailing stretch gives the strip the full window width and only
    // the height it asks for.
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new CategoryTabs(&window);
    layout->addWidget(tabs);
    layout->addStretch();
    QStringList names;
    // Nine short names fit a row several at a time. The tenth repeats a long phrase three times,
    // so it is wider than any row.
    for (int i = 0; i < 9; ++i)
        names << Ko("즐겨찾기") + QString::number(i);
    names << Ko("아주 긴 이름의 카테고리 하나가 한 줄보다 길어서 잘립니다").repeated(3);
    for (int i = 0; i < names.size(); ++i)
        tabs->Add(QStringLiteral("cat%1").arg(i), names[i]);
    window.resize(330, 200);  // the main window's 340 pixels less its margins
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QList<QRect> placed;
    for (int i = 0; i < names.size(); ++i) {
        QToolButton* tab = tabs->TabAt(i);
        QCOMPARE(tab->text(), names[i]);
        QCOMPARE(tab->toolTip(), names[i]);
        QCOMPARE(tab->accessibleName(), names[i]);
        QVERIFY2(tab->isVisible(), qPrintable(names[i]));
        // Each tab must lie wholly inside the strip, so it is neither clipped nor off screen.
        QVERIFY2(tabs->rect().contains(tab->geometry()), qPrintable(names[i]));
        for (const QRect& other : placed)
            QVERIFY2(!other.intersects(tab->geometry()), qPrintable(names[i]));
        placed << tab->geometry();
        const QString shown = tabs->ShownTextAt(i);
        if (i < 9) {
            QCOMPARE(shown, names[i]);
        } else {
            // chopped(1) removes the trailing ellipsis. What is left must be the start of the full
            // name, so the cut keeps a prefix and hides no middle part.
            QVERIFY2(shown.endsWith(u'…') && names[i].startsWith(shown.chopped(1)),
                     qPrintable(shown));
        }
    }
    // The first tab sits higher than the last, which proves the tabs wrapped onto more than one
    // row.
    QVERIFY2(placed.front().top() < placed.back().top(), "more than one row");
    QSignalSpy changed(tabs, &CategoryTabs::CategoryChanged);
    // Tab 8 sits in a later row and is still clickable, so it announces its key.
    QTest::mouseClick(tabs->TabAt(8), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(tabs->SelKey(), QString("cat8"));

    // With room enough they share one row, every name whole.
    window.resize(2400, 200);
    // The layout settles after the resize through events, so QTRY waits until tab 9 shares the
    // first tab's row. Its text is then whole.
    QTRY_COMPARE(tabs->TabAt(9)->y(), tabs->TabAt(0)->y());
    QCOMPARE(tabs->ShownTextAt(9), names[9]);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::CategoryTabsTest)
#include "tst_category_tabs.moc"
