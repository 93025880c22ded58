#pragma once

// A Prompts that answers from a script instead of showing dialogs, and
// records every message for the test to examine.

#include <QString>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/prompts.h"

namespace fav::testing {

struct ShownMessage {
    QString text;
    MessageIcon icon;
};

class ScriptedPrompts final : public Prompts {
public:
    void ShowMessage(QWidget*, const QString& text, MessageIcon icon) override {
        messages.push_back({text, icon});
        if (onMessage)
            onMessage(messages.back());
    }
    // Answered at once, with `answeringBox` standing for the box, which then
    // stays "up" until the caller closes it (the event loop runs meanwhile,
    // as under a real box), for 10 s at most: one left open is counted.
    void ShowMessageAnswered(QWidget* parent, const QString& text, MessageIcon icon,
                             const MessageAnswered& answered) override {
        ShowMessage(parent, text, icon);
        auto closed = std::make_shared<bool>(false);
        answered(answeringBox, [closed] { *closed = true; });
        if (!*closed)
            ++boxesHeldAfterAnswer;
        if (!QTest::qWaitFor([closed] { return *closed; }, 10000))
            ++boxesLeftOpen;
    }
    bool AskYesNo(QWidget*, const QString& text) override {
        questions.push_back(text);
        if (yesNoAnswers.empty()) {
            ++unanswered;
            return false;
        }
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    std::optional<QString> AskText(QWidget*, const QString& prompt,
                                   const QString& initialText) override {
        questions.push_back(prompt);
        initialTexts.push_back(initialText);
        return Next(textAnswers);
    }
    std::optional<QString> AskPassword(QWidget*, const QString& prompt, bool confirm) override {
        questions.push_back(prompt);
        passwordConfirms.push_back(confirm);
        return Next(passwordAnswers);
    }
    std::optional<QString> ChooseFolder(QWidget*, const QString& caption, const QString&) override {
        questions.push_back(caption);
        return Next(folderAnswers);
    }
    std::optional<QString> ChooseOpenFile(QWidget*, const QString& caption, const QString&,
                                          const QString&) override {
        questions.push_back(caption);
        return Next(openFileAnswers);
    }
    std::optional<QString> ChooseSaveFile(QWidget*, const QString& caption, const QString&,
                                          const QString&) override {
        questions.push_back(caption);
        return Next(saveFileAnswers);
    }

    // The one message expected since the last Clear(), or an empty one.
    ShownMessage Only() const { return messages.size() == 1 ? messages.front() : ShownMessage{}; }
    void Clear() { messages.clear(); }

    std::vector<ShownMessage> messages;
    std::function<void(const ShownMessage&)> onMessage;  // runs while the "box" is up
    QWidget* answeringBox = nullptr;                     // the "box" a message answered hands on
    std::vector<QString> questions;
    std::vector<QString> initialTexts;  // what each input box offered
    std::deque<bool> yesNoAnswers;
    // A null QString answers "cancelled".
    std::deque<QString> textAnswers;
    std::deque<QString> passwordAnswers;
    std::vector<bool> passwordConfirms;  // whether each password box asked twice
    std::deque<QString> folderAnswers;
    std::deque<QString> openFileAnswers;
    std::deque<QString> saveFileAnswers;
    int unanswered = 0;            // questions asked with no answer prepared
    int boxesHeldAfterAnswer = 0;  // kept up by the caller past the answer's return
    int boxesLeftOpen = 0;         // never closed by the caller

private:
    std::optional<QString> Next(std::deque<QString>& answers) {
        if (answers.empty()) {
            ++unanswered;
            return std::nullopt;
        }
        const QString answer = answers.front();
        answers.pop_front();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
};

}  // namespace fav::testing
