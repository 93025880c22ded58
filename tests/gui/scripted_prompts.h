#pragma once

// A Prompts that answers from a script instead of showing dialogs, and
// records every message for the test to examine.

#include <QString>
#include <QTest>
#include <QTimer>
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
    // A message is answered at once, with `answeringBox` standing for the
    // box, which then stays "up" until the caller closes it, at once or
    // later (the event loop runs meanwhile, as under a real box).
    void OpenMessage(QWidget*, const QString& text, MessageIcon icon,
                     MessageAnswered answered) override {
        messages.push_back({text, icon});
        if (onMessage)
            onMessage(messages.back());
        auto closed = std::make_shared<bool>(false);
        boxClosed_.push_back(closed);
        Deliver([answered = std::move(answered), box = answeringBox, closed] {
            answered(box, [closed] { *closed = true; });
        });
        if (!answerLater && !holdQuestions && !*closed)
            ++boxesHeldAfterAnswer;
    }
    void OpenYesNo(QWidget*, const QString& text, Answered<bool> answered) override {
        questions.push_back(text);
        bool answer = false;
        if (yesNoAnswers.empty()) {
            ++unanswered;
        } else {
            answer = yesNoAnswers.front();
            yesNoAnswers.pop_front();
        }
        Deliver([answered = std::move(answered), answer] { answered(answer); });
    }
    void OpenYesNoDefaultNo(QWidget* parent, const QString& text,
                            Answered<bool> answered) override {
        noByDefault.push_back(text);
        OpenYesNo(parent, text, std::move(answered));
    }
    void OpenText(QWidget*, const QString& prompt, const QString& initialText,
                  Answered<Typed> answered) override {
        questions.push_back(prompt);
        initialTexts.push_back(initialText);
        Answer(textAnswers, std::move(answered));
    }
    void OpenPassword(QWidget*, const QString& prompt, bool confirm,
                      Answered<Typed> answered) override {
        questions.push_back(prompt);
        passwordConfirms.push_back(confirm);
        Answer(passwordAnswers, std::move(answered));
    }
    void OpenFolderChooser(QWidget*, const QString& caption, const QString&,
                           Answered<Typed> answered) override {
        questions.push_back(caption);
        Answer(folderAnswers, std::move(answered));
    }
    void OpenFileChooser(QWidget*, const QString& caption, const QString&, const QString&,
                         Answered<Typed> answered) override {
        questions.push_back(caption);
        Answer(openFileAnswers, std::move(answered));
    }
    void OpenSaveChooser(QWidget*, const QString& caption, const QString&, const QString&,
                         Answered<Typed> answered) override {
        questions.push_back(caption);
        Answer(saveFileAnswers, std::move(answered));
    }

    // With `holdQuestions`, the questions asked and not yet answered: each
    // answers from the script when run.
    std::size_t Held() const { return held_.size(); }
    void AnswerHeld() {
        while (!held_.empty()) {
            std::function<void()> next = std::move(held_.front());
            held_.pop_front();
            next();
        }
    }
    // Boxes their callers never closed.
    int BoxesLeftOpen() const {
        int open = 0;
        for (const auto& closed : boxClosed_)
            open += *closed ? 0 : 1;
        return open;
    }

    // The one message expected since the last Clear(), or an empty one.
    ShownMessage Only() const { return messages.size() == 1 ? messages.front() : ShownMessage{}; }
    void Clear() { messages.clear(); }

    std::vector<ShownMessage> messages;
    std::function<void(const ShownMessage&)> onMessage;  // runs while the "box" is up
    QWidget* answeringBox = nullptr;                     // the "box" a message answered hands on
    std::vector<QString> questions;
    // The questions asked with No as the default button.
    std::vector<QString> noByDefault;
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
    // Answers come an event loop turn later, as from a real box.
    bool answerLater = false;
    // Answers wait for AnswerHeld(), as a box the user leaves up.
    bool holdQuestions = false;

private:
    void Answer(std::deque<QString>& answers, Answered<Typed> answered) {
        Typed answer;
        if (answers.empty()) {
            ++unanswered;
        } else {
            if (!answers.front().isNull())
                answer = answers.front();
            answers.pop_front();
        }
        Deliver([answered = std::move(answered), answer] { answered(answer); });
    }
    void Deliver(std::function<void()> answer) {
        if (holdQuestions)
            held_.push_back(std::move(answer));
        else if (answerLater)
            QTimer::singleShot(0, std::move(answer));
        else
            answer();
    }

    std::deque<std::function<void()>> held_;
    std::vector<std::shared_ptr<bool>> boxClosed_;
};

}  // namespace fav::testing
