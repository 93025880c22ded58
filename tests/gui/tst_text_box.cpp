// The forms' text box control: its properties and its one event.
#include <QSignalSpy>
#include <QTest>

#include "app/text_box.h"

namespace fav {

class TextBoxTest final : public QObject {
    Q_OBJECT

private slots:
    void selectionProperties();
    void maxLengthCountsCharacters();
    void passwordCharacter();
    void enterRaisesEnterPressAndEscapeGoesToTheForm();
};

void TextBoxTest::selectionProperties() {
    TextBox box;
    box.SetText("abcdef");
    // Setting only the start leaves an empty selection there. SetSelLength then extends from that
    // start: 2 plus 3 covers "cde" in "abcdef".
    box.SetSelStart(2);
    QCOMPARE(box.SelStart(), 2);
    QCOMPARE(box.SelLength(), 0);
    box.SetSelLength(3);
    QCOMPARE(box.SelStart(), 2);
    QCOMPARE(box.SelLength(), 3);
    QCOMPARE(box.selectedText(), QString("cde"));
    box.SetSelLength(0);
    QCOMPARE(box.SelLength(), 0);
    QCOMPARE(box.SelStart(), 2);
    // Selecting the whole of "abcdef" gives start 0 and length 6.
    box.SelectWholeText();
    QCOMPARE(box.SelStart(), 0);
    QCOMPARE(box.SelLength(), 6);
    box.SetWidth(120);
    QCOMPARE(box.Width(), 120);
}

void TextBoxTest::maxLengthCountsCharacters() {
    TextBox box;
    box.SetMaxLength(3);
    // Each syllable is one QChar sent as a key event with text. With a maximum of 3, the fourth,
    // "라", is rejected.
    for (const QChar syllable : QString::fromUtf8("가나다라")) {
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString(syllable));
        QApplication::sendEvent(&box, &typed);
    }
    QCOMPARE(box.Text(), QString::fromUtf8("가나다"));
    QCOMPARE(box.MaxLength(), 3);
}

void TextBoxTest::passwordCharacter() {
    TextBox box;
    QVERIFY(box.PasswordChar().isNull());
    QCOMPARE(box.echoMode(), QLineEdit::Normal);
    // A password character switches the echo mode to Password, so six masked characters are
    // displayed while Text still returns "secret".
    box.SetPasswordChar('*');
    QCOMPARE(box.PasswordChar(), QChar('*'));
    QCOMPARE(box.echoMode(), QLineEdit::Password);
    box.SetText("secret");
    QCOMPARE(box.displayText(), QString("******"));
    QCOMPARE(box.Text(), QString("secret"));
    // A null QChar turns masking off again.
    box.SetPasswordChar(QChar());
    QCOMPARE(box.displayText(), QString("secret"));
}

void TextBoxTest::enterRaisesEnterPressAndEscapeGoesToTheForm() {
    QWidget form;
    auto* box = new TextBox(&form);
    QSignalSpy enter(box, &TextBox::EnterPress);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(enter.count(), 2);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Accepting the event first means its not-accepted state afterwards shows that the box ignored
    // Escape and passed it on.
    escape.accept();
    QApplication::sendEvent(box, &escape);
    QVERIFY2(!escape.isAccepted(), "the box leaves Escape to its form");
}

}  // namespace fav

QTEST_MAIN(fav::TextBoxTest)
#include "tst_text_box.moc"
