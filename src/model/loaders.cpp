#include "model/loaders.h"

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "model/favorite_list_reader.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace fav {
namespace {

std::string Ask(const ServiceClient& service, Op op, const std::vector<std::string>& values,
                bool onlyFolder) {
    try {
        return service.Call(op, values, onlyFolder);
    } catch (const std::exception&) {
        // A user id that cannot be encoded: no request left, same as no connection.
        return {};
    }
}

}  // namespace

CategoryLoad LoadCategories(const ServiceClient& service, std::int32_t select) {
    CategoryLoad load;
    while (true) {
        const std::string answer = Ask(service, Op::GetCategoryList, {}, false);
        load.list = ParseCategoryList(answer, select);
        load.protection = ProtectionTrailerOf(answer);
        if (load.list.status != CategoryListStatus::NoCount || load.createdDefault)
            return load;
        // Its result is not needed: the list asked for next shows what exists.
        AddCategoryNamed(service, std::string(kDefaultCategoryName));
        load.createdDefault = true;
    }
}

FavoriteList ReadAndAdoptFavorites(const ServiceClient& service, std::int32_t category,
                                   bool foldersOnly) {
    FavoriteList list = ReadFavorites(service, category, foldersOnly, Session().SessionCipherKey);
    AdoptSites(list, foldersOnly);
    return list;
}

void AdoptSites(FavoriteList& list, bool foldersOnly) {
    if (list.framed && !foldersOnly)
        list.replacedSites = std::exchange(SiteList(), list.sites);
}

FavoriteList ReadFavorites(const ServiceClient& service, std::int32_t category, bool foldersOnly,
                           const std::string& cipherKey) {
    // The list is read while it arrives, so its transfer and its reading
    // overlap instead of adding up.
    auto reader = std::make_unique<FavoriteListReader>(foldersOnly, cipherKey);
    StreamOutcome outcome = StreamOutcome::NoConnection;
    try {
        // A list refused as too large stops its transfer at once.
        outcome =
            service.CallStreamed(Op::FavoriteList, {std::to_string(category)}, foldersOnly,
                                 [&reader](std::string_view piece) { return reader->Feed(piece); });
    } catch (const std::exception&) {
        // A user id that cannot be encoded: no request left, same as no connection.
        outcome = StreamOutcome::NoConnection;
    }
    FavoriteList list;
    if (outcome == StreamOutcome::Complete || reader->TooLarge()) {
        list = reader->Finish();
    } else {
        // A transfer without its whole answer loads what its answer, "" or
        // "ERROR", would have: nothing.
        reader.reset();
        list = ParseFavoriteList(FailureAnswer(outcome), foldersOnly);
    }
    return list;
}

FavoriteList FetchFavorites(const ServiceClient& service, std::int32_t category) {
    return ReadFavorites(service, category, /*foldersOnly=*/false, Session().SessionCipherKey);
}

}  // namespace fav
