/*
 * Binds an import's requests to a ServiceClient in two forms: one request per folder or site
 * (ServiceImportRequests), and bulk adds plus a check for folder names already stored
 * (ServiceImportBulkRequests). Each single request goes through Send, which wraps the client in a
 * fetch that notes whether the last answer was empty. That is how a refused item is told apart
 * from a lost connection, call by call. The bulk form reads the category's folder list once
 * through FolderNames and keeps it in state shared by every copy of its lambda. When that list
 * cannot be read, it asks about each name on its own. A cipher failure is caught inside each
 * request and becomes a refusal of that one item, with nothing sent.
 */
#include "exchange/import_requests.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "service/cipher.h"
#include "service/request_wrappers.h"
#include "service/safe_to_long.h"
#include "service/session_state.h"

namespace fav {
namespace {

// Sends one item through `add`, watching only its own requests' answers.
template <typename Add>
ImportAnswer Send(const ServiceClient& service, Add add) {
    bool noAnswer = false;
    // noAnswer is local to this call, so sends under way on other threads each keep their own
    // flag; it holds what the last fetch made by the add returned.
    const ServiceClient watched = service.WithFetch([&](const std::string& url) {
        std::string answer = service.Get(url);
        noAnswer = answer.empty();
        return answer;
    });
    const std::int32_t index = add(watched);
    // Lost only when the add failed and its last fetch came back empty. Index 0 after "" is a lost
    // connection; index 0 after any other text, such as an "ERROR …" answer, is a refusal. A
    // cipher failure that never fetches leaves noAnswer false and so counts as refused.
    return ImportAnswer{index, index < 1 && noAnswer};
}

// The folder names of a category's folder list by parent: the cipher texts
// of its FOLDER lines. Nothing for an answer that is no list.
std::optional<std::map<std::int32_t, std::set<std::string>>> FolderNames(std::string_view list) {
    // Without the list's opening marker the answer is no list, and the caller asks name by name
    // instead.
    if (!list.starts_with(kListStart))
        return std::nullopt;
    std::map<std::int32_t, std::set<std::string>> names;
    bool ended = false;
    for (const std::string& line : SplitAtLineFeeds(list)) {
        ended = ended || line == kListEnd;
        if (!line.starts_with("FOLDER,"))
            continue;
        // FOLDER,idx,parent,name,…
        const std::size_t idxEnd = line.find(',', 7);
        // Position 7 is just past "FOLDER,". For "FOLDER,12,3,abc,…" idxEnd is 9 and parentEnd is
        // 11, so the map key is 3 and the name is "abc". A line with fewer than two commas after
        // the prefix is skipped.
        const std::size_t parentEnd =
            idxEnd == std::string::npos ? idxEnd : line.find(',', idxEnd + 1);
        if (parentEnd == std::string::npos)
            continue;
        // With no comma after the name, nameEnd is npos and substr takes the rest of the line.
        const std::size_t nameEnd = line.find(',', parentEnd + 1);
        names[SafeToLong(line.substr(idxEnd + 1, parentEnd - idxEnd - 1))].insert(
            line.substr(parentEnd + 1, nameEnd - parentEnd - 1));
    }
    // A list that never reaches its closing line is not taken as complete, so the checks fall back
    // to single questions.
    if (!ended)
        return std::nullopt;
    return names;
}

}  // namespace

ImportBulkRequests ServiceImportBulkRequests(const ServiceClient& service, std::int32_t category) {
    ImportBulkRequests requests;
    requests.encipher = [](const ImportStep& step, BulkAddEntry& entry) {
        try {
            entry.name = EncryptText(step.name);
            if (!step.isFolder)
                entry.url = EncryptText(step.url);
            return true;
        } catch (const std::exception&) {
            return false;  // nothing sent: this step fails alone
        }
    };
    // Read once, on the first question.
    auto stored = std::make_shared<std::optional<std::map<std::int32_t, std::set<std::string>>>>();
    // Both are shared pointers so every copy of the std::function sees the same read. asked is set
    // before the call, so a read that throws is not repeated and every later question is asked one
    // by one.
    auto asked = std::make_shared<bool>(false);
    requests.storedFolderNameTaken = [&service, category, stored, asked](std::int32_t parent,
                                                                         const std::string& name) {
        try {
            if (!*asked) {
                *asked = true;
                *stored =
                    FolderNames(service.Call(Op::FavoriteList, {std::to_string(category)}, true));
            }
            if (*stored) {
                const auto it = (*stored)->find(parent);
                // Taken only when the exact cipher text is listed under that parent; names are
                // compared as cipher texts, not as plain names.
                return it != (*stored)->end() && it->second.count(name) != 0;
            }
            return service.Call(Op::FavoriteCheckExist,
                                {std::to_string(category), std::to_string(parent), name}) ==
                   kAnswerExist;
        } catch (const std::exception&) {
            return false;  // the add itself is refused then, and says so
        }
    };
    requests.addBulk = [&service, category](const std::string& body, std::size_t entries) {
        ImportBulkAnswer answer;
        try {
            const ChangeAnswer sent = service.CallBulkAdd(category, body);
            // An empty answer text is a lost connection. Any other text that ParseBulkAnswer
            // cannot read for `entries` entries leaves indexes empty, which marks the bulk as
            // refused.
            answer.connectionLost = sent.text.empty();
            if (auto indexes = ParseBulkAnswer(sent.text, entries))
                answer.indexes = std::move(*indexes);
        } catch (const std::exception&) {
            // Nothing was sent (the id does not encode): refused, not lost.
        }
        return answer;
    };
    return requests;
}

ImportRequests ServiceImportRequests(const ServiceClient& service, std::int32_t category) {
    // Each lambda captures service by reference, so the client must outlive the returned requests.
    // addFolder passes `name` on to AddFolderNamed, which may change it.
    return ImportRequests{[&service, category](std::int32_t parent, std::string& name) {
                              return Send(service, [&](const ServiceClient& watched) {
                                  return AddFolderNamed(watched, category, parent, name);
                              });
                          },
                          [&service, category](std::int32_t parent, const ImportStep& site) {
                              return Send(service, [&](const ServiceClient& watched) {
                                  SiteCipherTexts texts;
                                  try {
                                      // Only name and address are enciphered; the three other
                                      // texts are sent empty.
                                      texts = SiteCipherTexts{EncryptText(site.name),
                                                              EncryptText(site.url), "", "", ""};
                                  } catch (const std::exception&) {
                                      return 0;  // nothing sent: this site fails alone
                                  }
                                  return AddSite(watched, category, parent, texts);
                              });
                          },
                          [&service, category](std::int32_t parent, const std::string& name) {
                              // Serves addFolderInNew: it posts FavoriteFolderAdd with the
                              // enciphered name directly, without AddFolderNamed, because the run
                              // has already made the name free among its siblings.
                              return Send(service, [&](const ServiceClient& watched) {
                                  std::string cipher;
                                  try {
                                      cipher = EncryptText(name);
                                  } catch (const std::exception&) {
                                      return 0;  // nothing sent: this folder fails alone
                                  }
                                  const std::string answer = watched.Call(
                                      Op::FavoriteFolderAdd,
                                      {std::to_string(category), std::to_string(parent), cipher});
                                  // Any answer not read as success gives index 0, which Send turns
                                  // into a refusal unless the fetch came back empty.
                                  return IsOkAnswer(answer) ? IndexFromOkAnswer(answer) : 0;
                              });
                          }};
}

}  // namespace fav
