#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/request_task.h"

class QLabel;
class QPushButton;
class QTimer;

namespace fav {

struct AppContext;
class Request;
class TextBox;

// The settings window's service address: the address in use, a box to type
// another, and what a try of the typed one found (reached, the certificate
// not trusted, no answer, not the service). A typed address is tried a
// moment after the typing stops and on "연결 확인". A saved address is
// used from the program's next start: the session that runs belongs to the
// service it logged in to. FAVORITE_SERVICE_URL, when set, decides and the
// box is read-only.
class ServiceAddressBox final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceAddressBox)

public:
    // When a stored address takes effect: at the next start (the settings
    // window, a session runs), or at once (before the login, where no
    // session has begun).
    enum class Takes { NextStart, Now };

    ServiceAddressBox(AppContext& context, Takes takes = Takes::NextStart,
                      QWidget* parent = nullptr);
    ~ServiceAddressBox() override;

    // For the window's tab order.
    TextBox* AddressBox() const { return txtServiceUrl_; }
    QPushButton* CheckButton() const { return cmdCheck_; }

    // Stores the typed address when it changed. False when the window must
    // stay open: the address is refused, or it could not be reached and the
    // user chose to correct it; the user has been told why.
    Task<bool> Commit();
    // The address the box holds, as CheckServiceAddress writes it ("" when
    // it is refused).
    std::string Address() const;

    // The try of the typed address, as a test waits for it.
    bool Checking() const { return checking_ != nullptr; }
    QString NoteText() const;

private:
    enum class Verdict { Unknown, Reached, Failed };

    void AddressEdited();
    void StartCheck();
    Task<void> Check(QString typed, std::string address);
    void ShowNote(const QString& text);
    QString StoredText() const;

    AppContext& context_;
    Takes takes_;
    TextBox* txtServiceUrl_ = nullptr;
    QPushButton* cmdCheck_ = nullptr;
    QLabel* lblServiceNote_ = nullptr;
    QTimer* pause_ = nullptr;
    QPointer<Request> checking_;
    // What the last finished try found, for the text it tried.
    QString checkedText_;
    Verdict verdict_ = Verdict::Unknown;
    QString failure_;
    QString initialText_;
};

}  // namespace fav
