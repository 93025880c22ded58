#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/answer_awaiter.h"

class QWidget;

namespace fav {

enum class MessageIcon { Information, Exclamation, Error, None };

// Every message box, input box and file dialog of the client goes through
// this seam, so a test can answer them in advance and drive every path
// without a person. The program's own implementation is QtPrompts.
//
// No question runs an event loop of its own: a box opens over its owner and
// the caller goes on at the answer, either awaiting it in a command (the
// Ask and Choose forms) or from a function it hands over (the Open forms).
// An owner that goes while its box is up takes the box along, and a command
// awaiting the answer ends there (see answer_awaiter.h).
class Prompts {
public:
    virtual ~Prompts() = default;

    template <typename T>
    using Answered = std::function<void(T)>;
    using Typed = std::optional<QString>;  // nothing when the box was cancelled

    // Closes a box that its caller kept up after the answer; once is enough,
    // and later calls do nothing.
    using CloseBox = std::function<void()>;
    // What a caller does at the answer to a message: with the box still in
    // front (to hand its focus on), and the call that closes it. The box
    // stays up until that runs, at once or later from a signal or a timer.
    using MessageAnswered = std::function<void(QWidget* box, const CloseBox& close)>;

    // The Open forms show the box and return at once; the answer reaches
    // the function given, at most once, and never once the owner is gone.

    // A message with an OK button under the application title.
    virtual void OpenMessage(QWidget* parent, const QString& text, MessageIcon icon,
                             MessageAnswered answered) = 0;
    // Yes or No; true for Yes.
    virtual void OpenYesNo(QWidget* parent, const QString& text, Answered<bool> answered) = 0;
    // The same with No as the default button, for a question whose Yes
    // cannot be undone: an Enter pressed out of habit keeps everything.
    virtual void OpenYesNoDefaultNo(QWidget* parent, const QString& text, Answered<bool> answered) {
        OpenYesNo(parent, text, std::move(answered));
    }
    // An input box.
    virtual void OpenText(QWidget* parent, const QString& prompt, const QString& initialText,
                          Answered<Typed> answered) = 0;
    // A password box that shows no characters; with `confirm`, a second box
    // that must agree.
    virtual void OpenPassword(QWidget* parent, const QString& prompt, bool confirm,
                              Answered<Typed> answered) = 0;
    // A folder chooser.
    virtual void OpenFolderChooser(QWidget* parent, const QString& caption,
                                   const QString& startFolder, Answered<Typed> answered) = 0;
    // A file to read, among those `filter` lets through ("이름 (*.html)").
    virtual void OpenFileChooser(QWidget* parent, const QString& caption,
                                 const QString& startFolder, const QString& filter,
                                 Answered<Typed> answered) = 0;
    // A file to write; the dialog has asked before replacing an existing one.
    virtual void OpenSaveChooser(QWidget* parent, const QString& caption,
                                 const QString& proposedFile, const QString& filter,
                                 Answered<Typed> answered) = 0;

    // A message that nobody waits for: the caller goes on while it is up.
    void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
        OpenMessage(parent, text, icon, [](QWidget*, const CloseBox& close) { close(); });
    }

    // The awaited forms, for a command (a Task coroutine).

    // A message; the command goes on once it was closed.
    AnswerAwaiter<MessageClosed> Tell(QWidget* parent, const QString& text, MessageIcon icon) {
        return {parent, [this, parent, text, icon](Answered<MessageClosed> answered) {
                    OpenMessage(parent, text, icon,
                                [answered = std::move(answered)](QWidget*, const CloseBox& close) {
                                    close();
                                    answered(MessageClosed{});
                                });
                }};
    }
    AnswerAwaiter<bool> AskYesNo(QWidget* parent, const QString& text) {
        return {parent, [this, parent, text](Answered<bool> answered) {
                    OpenYesNo(parent, text, std::move(answered));
                }};
    }
    AnswerAwaiter<bool> AskYesNoDefaultNo(QWidget* parent, const QString& text) {
        return {parent, [this, parent, text](Answered<bool> answered) {
                    OpenYesNoDefaultNo(parent, text, std::move(answered));
                }};
    }
    AnswerAwaiter<Typed> AskText(QWidget* parent, const QString& prompt,
                                 const QString& initialText) {
        return {parent, [this, parent, prompt, initialText](Answered<Typed> answered) {
                    OpenText(parent, prompt, initialText, std::move(answered));
                }};
    }
    AnswerAwaiter<Typed> AskPassword(QWidget* parent, const QString& prompt, bool confirm) {
        return {parent, [this, parent, prompt, confirm](Answered<Typed> answered) {
                    OpenPassword(parent, prompt, confirm, std::move(answered));
                }};
    }
    AnswerAwaiter<Typed> ChooseFolder(QWidget* parent, const QString& caption,
                                      const QString& startFolder) {
        return {parent, [this, parent, caption, startFolder](Answered<Typed> answered) {
                    OpenFolderChooser(parent, caption, startFolder, std::move(answered));
                }};
    }
    AnswerAwaiter<Typed> ChooseOpenFile(QWidget* parent, const QString& caption,
                                        const QString& startFolder, const QString& filter) {
        return {parent, [this, parent, caption, startFolder, filter](Answered<Typed> answered) {
                    OpenFileChooser(parent, caption, startFolder, filter, std::move(answered));
                }};
    }
    AnswerAwaiter<Typed> ChooseSaveFile(QWidget* parent, const QString& caption,
                                        const QString& proposedFile, const QString& filter) {
        return {parent, [this, parent, caption, proposedFile, filter](Answered<Typed> answered) {
                    OpenSaveChooser(parent, caption, proposedFile, filter, std::move(answered));
                }};
    }
};

// The title of every message box.
inline constexpr const char* kApplicationTitle = "즐겨찾기";

// The real dialogs, window-modal over their owner.
class QtPrompts final : public Prompts {
public:
    void OpenMessage(QWidget* parent, const QString& text, MessageIcon icon,
                     MessageAnswered answered) override;
    void OpenYesNo(QWidget* parent, const QString& text, Answered<bool> answered) override;
    void OpenYesNoDefaultNo(QWidget* parent, const QString& text, Answered<bool> answered) override;
    void OpenText(QWidget* parent, const QString& prompt, const QString& initialText,
                  Answered<Typed> answered) override;
    void OpenPassword(QWidget* parent, const QString& prompt, bool confirm,
                      Answered<Typed> answered) override;
    void OpenFolderChooser(QWidget* parent, const QString& caption, const QString& startFolder,
                           Answered<Typed> answered) override;
    void OpenFileChooser(QWidget* parent, const QString& caption, const QString& startFolder,
                         const QString& filter, Answered<Typed> answered) override;
    void OpenSaveChooser(QWidget* parent, const QString& caption, const QString& proposedFile,
                         const QString& filter, Answered<Typed> answered) override;

private:
    static void OpenQuestion(QWidget* parent, const QString& text, bool yesIsDefault,
                             Answered<bool> answered);
};

}  // namespace fav
