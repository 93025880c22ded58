#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace fav {

enum class MessageIcon { Information, Exclamation, Error, None };

// Every message box, input box and file dialog of the client goes through
// this seam, so a test can answer them in advance and drive every path
// without a person. The program's own implementation is QtPrompts.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Closes a box that its caller kept up after the answer; once is enough,
    // and later calls do nothing.
    using CloseBox = std::function<void()>;
    // What a caller does at the answer to a message: with the box still in
    // front (to hand its focus on), and the call that closes it. The box
    // stays up until that runs, at once or later from a signal or a timer.
    using MessageAnswered = std::function<void(QWidget* box, const CloseBox& close)>;

    // A message with an OK button under the application title.
    virtual void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) = 0;
    // The same message, with `answered` run at the user's answer; returns once
    // the box has closed. Without a box of its own it runs with null after
    // the message, and closing does nothing.
    virtual void ShowMessageAnswered(QWidget* parent, const QString& text, MessageIcon icon,
                                     const MessageAnswered& answered) {
        ShowMessage(parent, text, icon);
        answered(nullptr, [] {});
    }
    // Yes or No; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
    // An input box; nothing when it was cancelled.
    virtual std::optional<QString> AskText(QWidget* parent, const QString& prompt,
                                           const QString& initialText) = 0;
    // A password box that shows no characters; with `confirm`, a second box
    // that must agree. Nothing when it was cancelled.
    virtual std::optional<QString> AskPassword(QWidget* parent, const QString& prompt,
                                               bool confirm) = 0;
    // A folder chooser; nothing when it was cancelled.
    virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& caption,
                                                const QString& startFolder) = 0;
    // A file to read, among those `filter` lets through ("이름 (*.html)");
    // nothing when it was cancelled.
    virtual std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& caption,
                                                  const QString& startFolder,
                                                  const QString& filter) = 0;
    // A file to write; the dialog has asked before replacing an existing one.
    virtual std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& caption,
                                                  const QString& proposedFile,
                                                  const QString& filter) = 0;
};

// The title of every message box.
inline constexpr const char* kApplicationTitle = "즐겨찾기";

// The real dialogs.
class QtPrompts final : public Prompts {
public:
    void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) override;
    void ShowMessageAnswered(QWidget* parent, const QString& text, MessageIcon icon,
                             const MessageAnswered& answered) override;
    bool AskYesNo(QWidget* parent, const QString& text) override;
    std::optional<QString> AskText(QWidget* parent, const QString& prompt,
                                   const QString& initialText) override;
    std::optional<QString> AskPassword(QWidget* parent, const QString& prompt,
                                       bool confirm) override;
    std::optional<QString> ChooseFolder(QWidget* parent, const QString& caption,
                                        const QString& startFolder) override;
    std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& caption,
                                          const QString& startFolder,
                                          const QString& filter) override;
    std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& caption,
                                          const QString& proposedFile,
                                          const QString& filter) override;
};

}  // namespace fav
