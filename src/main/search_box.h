#pragma once

#include <QString>
#include <QWidget>

namespace fav {

class ImageButton;
class TextBox;

// The search row the main window places above its tree: the box txtSearch
// and the button imgSearch. Enter in the box or a press on the button asks
// for the search window with the text typed so far.
class SearchBox final : public QWidget {
    Q_OBJECT

public:
    explicit SearchBox(QWidget* parent = nullptr);

    void imgSearch_Click();

signals:
    void SearchRequested(const QString& text);

private:
    TextBox* txtSearch_;
    ImageButton* imgSearch_;
};

}  // namespace fav
