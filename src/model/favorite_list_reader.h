#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "model/favorite_list_format.h"
#include "model/list_cost.h"

namespace fav {

struct FavoriteListReaderOptions {
    // Whole lines are read in runs of about this many bytes; a run is the
    // unit handed to a thread.
    std::size_t runBytes = 128 * 1024;
    // Threads reading runs while pieces still arrive; 0 for one per core. A
    // list shorter than one run is read by the caller of Finish alone.
    unsigned threads = 0;
    // Past any bound the list is refused (FavoriteList::tooLarge).
    std::size_t maxItems = kMaxListItems;
    std::size_t maxLineBytes = kMaxListLineBytes;
    // What the list may cost against its size: refused once the items read
    // cost more than `bytesPerAnswerByte` times the answer's bytes read, plus
    // `spareBytes`, at `bytesPerItem` each (see list_cost.h).
    std::size_t bytesPerItem = kListItemCostBytes;
    std::size_t bytesPerAnswerByte = kListCostPerAnswerByte;
    std::size_t spareBytes = kListCostSpareBytes;
};

// Reads a favorite_list answer while it arrives, giving exactly what
// ParseFavoriteList gives for the joined pieces. Runs of whole lines are
// read and deciphered on worker threads as soon as they are complete, each
// thread with its own keyed cipher and its own results, so neither a lock
// nor a shared allocation is taken per line; Finish places the results in
// list order, so the tree and every count come out as a single reading's.
//
// Feed and Finish may be called from different threads, one after another.
class FavoriteListReader final {
public:
    // `keyText` is the key the list's texts were enciphered under (the
    // session's SessionCipherKey); worker threads never read the session.
    FavoriteListReader(bool foldersOnly, std::string keyText,
                       FavoriteListReaderOptions options = {});
    // Stops the workers and drops what they have not read: an abandoned
    // request's reader goes without waiting for its whole answer.
    ~FavoriteListReader();
    FavoriteListReader(const FavoriteListReader&) = delete;
    FavoriteListReader& operator=(const FavoriteListReader&) = delete;

    // The next piece of the answer, cut anywhere. False once the list is
    // refused as too large: what was read is dropped at once, and the rest
    // of the answer need not be fetched.
    bool Feed(std::string_view piece);
    bool TooLarge() const { return tooLarge_; }

    // The list of the whole answer fed; the reader is spent. Rethrows what a
    // worker could not recover from (no memory, no cipher).
    FavoriteList Finish();

private:
    class Workers;

    void TakeFirstLine(std::string_view& piece);
    bool WithinBounds(std::string_view piece);
    void Dispatch();

    bool foldersOnly_;
    std::string keyText_;
    FavoriteListReaderOptions options_;
    std::string firstLine_;
    bool firstLineDone_ = false;
    bool started_ = false;           // the first line was exactly "START"
    std::string run_;                // whole lines, then the start of the next one
    std::size_t lines_ = 0;          // item lines ended so far
    std::size_t bytes_ = 0;          // of the item lines ended so far
    std::size_t openLineBytes_ = 0;  // of the line not yet ended
    bool tooLarge_ = false;
    std::unique_ptr<Workers> workers_;
};

}  // namespace fav
