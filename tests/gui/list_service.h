#pragma once

// The scripted service of the GUI tests: it serves the category list and each
// category's favourites from readable templates, answers every other
// operation from a table, and writes each request down as a line
// "script values…" with cipher texts shown as {plain} and "+onlyfolder" for a
// folders-only list.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "scripted_service.h"
#include "sealed_text.h"
#include "service/cipher.h"
#include "service/operations.h"
#include "service/service_client.h"

namespace fav::testing {

// "{업무}" becomes the cipher text of "업무" under the session's key.
inline std::string Sealed(const QString& answerTemplate) {
    const std::string text = answerTemplate.toStdString();
    return Sealed(std::string_view(text));
}

class ListService final {
public:
    ListService() = default;
    ListService(const ListService&) = delete;
    ListService& operator=(const ListService&) = delete;
    ~ListService() {
        const std::lock_guard lock(reach_->mutex);
        reach_->service = nullptr;
    }

    // The client to hand to the forms. Requests run on transfer threads,
    // and a cancelled one may still be sent after its test has ended: such
    // a late request finds no service and no connection, instead of a
    // service that is gone.
    ServiceClient Client() {
        return ScriptedServiceClient([reach = reach_](const ServiceRequest& request) {
            const std::lock_guard lock(reach->mutex);
            return reach->service != nullptr ? reach->service->Answer(request) : std::string();
        });
    }

    // Asked first about every request; the answer it gives, if any, is sent.
    std::function<std::optional<std::string>(const ServiceRequest&)> script;
    // Answers given out one a request, before any other, by operation.
    std::map<Op, std::deque<QString>> inTurn;
    // The standing answer of an operation.
    std::map<Op, QString> answers;
    // The answer to get_category_list not otherwise given; "" is no
    // connection.
    QString categories;
    // favorite_list's answer by the category's index text; "" for any other.
    std::map<std::string, QString> favorites;

    // Every request, as a line, and as it was decoded.
    QStringList requests;
    std::vector<ServiceRequest> sent;

    // The last request of `op`, or null.
    const ServiceRequest* Last(Op op) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->op == op)
                return &*it;
        }
        return nullptr;
    }

    // The requests other than the list loads.
    QStringList Changes() const {
        QStringList changes;
        for (const QString& line : requests) {
            if (!line.startsWith(QLatin1String("get_category_list")) &&
                !line.startsWith(QLatin1String("favorite_list")))
                changes << line;
        }
        return changes;
    }

    // How a value reads in a request line: a cipher text as {plain}, any
    // other value as it is.
    static QString Readable(const std::string& value) {
        const bool number =
            !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
        if (!number) {
            try {
                return '{' + QString::fromStdString(DecryptText(value)) + '}';
            } catch (const std::exception&) {
                // Not a cipher text under the session's key: shown as sent.
            }
        }
        return QString::fromStdString(value);
    }

private:
    // What the clients share with this object: one request is answered at a
    // time, and none once the object is gone.
    struct Reach {
        std::mutex mutex;
        ListService* service = nullptr;
    };
    std::shared_ptr<Reach> reach_ = [this] {
        auto reach = std::make_shared<Reach>();
        reach->service = this;
        return reach;
    }();

    std::string Answer(const ServiceRequest& request) {
        QString line = QString::fromUtf8(Describe(request.op).script);
        for (const std::string& value : request.values)
            line += ' ' + Readable(value);
        if (request.onlyFolder)
            line += QLatin1String(" +onlyfolder");
        requests << line;
        sent.push_back(request);

        if (script) {
            if (std::optional<std::string> answer = script(request))
                return *answer;
        }
        if (auto turn = inTurn.find(request.op); turn != inTurn.end() && !turn->second.empty()) {
            const QString answer = turn->second.front();
            turn->second.pop_front();
            return Sealed(answer);
        }
        if (const auto standing = answers.find(request.op); standing != answers.end())
            return Sealed(standing->second);
        switch (request.op) {
            case Op::GetCategoryList:
                return Sealed(categories);
            case Op::FavoriteList: {
                const auto found =
                    request.values.empty() ? favorites.end() : favorites.find(request.values[0]);
                return found == favorites.end() ? std::string() : Sealed(found->second);
            }
            case Op::CheckCategoryExist:
            case Op::FavoriteCheckExist:
                return "NO EXIST";
            default:
                return "OK";
        }
    }
};

}  // namespace fav::testing
