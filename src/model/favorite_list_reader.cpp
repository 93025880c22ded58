#include "model/favorite_list_reader.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "model/favorite_list_chunk.h"
#include "service/cipher.h"
#include "service/operations.h"
#include "service/wipe_text.h"

namespace fav {

// Reads runs of lines on threads of its own, in any order, and hands the
// results back in the order the runs were added. A run is taken under the
// lock once; everything read from it stays with the thread until the run is
// done, so the threads share nothing while they work.
class FavoriteListReader::Workers final {
public:
    Workers(bool foldersOnly, const std::string& keyText, unsigned threads)
        : foldersOnly_(foldersOnly), keyText_(keyText), threadCount_(threads) {}

    ~Workers() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        threads_.clear();  // joins
        for (const auto& run : runs_)
            WipeText(run->text);  // never read: an abandoned answer's
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Queues a run; the threads start with the first one.
    void Add(std::string run) {
        {
            const std::lock_guard lock(mutex_);
            runs_.push_back(std::make_unique<Run>());
            runs_.back()->text = std::move(run);
        }
        if (threads_.empty()) {
            for (unsigned i = 0; i < threadCount_; ++i)
                threads_.emplace_back([this] { Work(); });
        }
        wake_.notify_one();
    }

    // Reads what no thread has taken yet on this thread too, waits for the
    // rest, and gives every run's result in order.
    std::vector<ParsedLines> Collect() {
        std::unique_ptr<TextDecipher> decipher;
        std::unique_lock lock(mutex_);
        while (true) {
            if (nextRun_ < runs_.size()) {
                if (!decipher) {
                    lock.unlock();
                    decipher = std::make_unique<TextDecipher>(keyText_);
                    lock.lock();
                    continue;  // a worker may have taken the run meanwhile
                }
                ReadNext(*decipher, lock);
                continue;
            }
            if (reading_ == 0)
                break;
            done_.wait(lock);
        }
        std::vector<ParsedLines> results;
        results.reserve(runs_.size());
        for (const auto& run : runs_) {
            if (run->error)
                std::rethrow_exception(run->error);
            results.push_back(std::move(run->parsed));
        }
        return results;
    }

private:
    struct Run {
        std::string text;
        ParsedLines parsed;
        std::exception_ptr error;
    };

    void Work() {
        std::unique_ptr<TextDecipher> decipher;
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || nextRun_ < runs_.size(); });
            if (stopping_)
                return;
            if (!decipher) {
                lock.unlock();
                try {
                    decipher = std::make_unique<TextDecipher>(keyText_);
                } catch (...) {
                    // The caller's own reading meets the same failure and
                    // reports it; this thread just stops helping.
                    return;
                }
                lock.lock();
                continue;
            }
            ReadNext(*decipher, lock);
        }
    }

    // Takes the next run under `lock`, reads it without, and marks it done.
    void ReadNext(TextDecipher& decipher, std::unique_lock<std::mutex>& lock) {
        Run& run = *runs_[nextRun_++];
        ++reading_;
        lock.unlock();
        try {
            run.parsed = ParseListLines(run.text, foldersOnly_, decipher);
        } catch (...) {
            run.error = std::current_exception();  // rethrown by Collect
        }
        // The answer's text is not needed again, and it holds the sites'
        // login cipher texts.
        WipeText(run.text);
        std::string().swap(run.text);
        lock.lock();
        --reading_;
        done_.notify_all();
    }

    const bool foldersOnly_;
    const std::string keyText_;
    const unsigned threadCount_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a run was added, or stop
    std::condition_variable done_;  // a run was read
    std::vector<std::unique_ptr<Run>> runs_;
    std::size_t nextRun_ = 0;  // the first run no thread has taken
    std::size_t reading_ = 0;  // runs taken but not yet read
    bool stopping_ = false;
    // Last, so the threads are joined before what they use goes.
    std::vector<std::jthread> threads_;
};

FavoriteListReader::FavoriteListReader(bool foldersOnly, std::string keyText,
                                       FavoriteListReaderOptions options)
    : foldersOnly_(foldersOnly), keyText_(std::move(keyText)), options_(options) {
    if (options_.threads == 0)
        options_.threads = std::max(1u, std::thread::hardware_concurrency());
    options_.runBytes = std::max<std::size_t>(1, options_.runBytes);
    // Room for a whole run: a buffer outgrown would be given back unwiped.
    run_.reserve(options_.runBytes + options_.runBytes / 8);
}

FavoriteListReader::~FavoriteListReader() {
    workers_.reset();  // joined first: they may still read what is wiped next
    WipeText(run_);
}

void FavoriteListReader::TakeFirstLine(std::string_view& piece) {
    const std::size_t lineFeed = piece.find('\n');
    // Only "START" opens a list; of another first line enough is kept to
    // tell a refusal by its words, never the whole.
    constexpr std::size_t kKept = 64;
    const std::size_t room = kKept - std::min(firstLine_.size(), kKept);
    firstLine_.append(piece.substr(0, std::min(lineFeed, room)));
    if (lineFeed == std::string_view::npos) {
        piece = {};
        return;
    }
    piece.remove_prefix(lineFeed + 1);
    firstLineDone_ = true;
    started_ = firstLine_ == kListStart;
}

bool FavoriteListReader::WithinBounds(std::string_view piece) {
    std::size_t start = 0;
    while (true) {
        const std::size_t lineFeed = piece.find('\n', start);
        if (lineFeed == std::string_view::npos) {
            openLineBytes_ += piece.size() - start;
            return openLineBytes_ <= options_.maxLineBytes;
        }
        const std::size_t lineBytes = openLineBytes_ + (lineFeed - start);
        if (lineBytes > options_.maxLineBytes || ++lines_ > options_.maxItems)
            return false;
        // Every line is taken for an item: what the lines read so far may
        // cost grows with their bytes alone, however the pieces are cut.
        bytes_ += lineBytes + 1;
        if (lines_ > ListItemsPaidFor(bytes_, options_.bytesPerItem, options_.bytesPerAnswerByte,
                                      options_.spareBytes))
            return false;
        openLineBytes_ = 0;
        start = lineFeed + 1;
    }
}

bool FavoriteListReader::Feed(std::string_view piece) {
    if (tooLarge_)
        return false;
    if (!firstLineDone_)
        TakeFirstLine(piece);
    // An answer that does not start with the frame loads nothing, whatever
    // follows.
    if (!started_)
        return true;
    if (!WithinBounds(piece)) {
        // Refused: what was read goes now, not with the rest of the answer.
        tooLarge_ = true;
        workers_.reset();
        WipeText(run_);
        std::string().swap(run_);
        return false;
    }
    while (!piece.empty()) {
        // A run ends with the line that brings it to its size.
        const std::size_t room =
            run_.size() < options_.runBytes ? options_.runBytes - run_.size() : 0;
        if (piece.size() < room) {
            run_.append(piece);
            return true;
        }
        const std::size_t lineEnd = piece.find('\n', room > 0 ? room - 1 : 0);
        if (lineEnd == std::string_view::npos) {
            run_.append(piece);
            return true;
        }
        run_.append(piece.substr(0, lineEnd + 1));
        piece.remove_prefix(lineEnd + 1);
        Dispatch();
    }
    return true;
}

void FavoriteListReader::Dispatch() {
    if (!workers_)
        workers_ = std::make_unique<Workers>(foldersOnly_, keyText_, options_.threads);
    workers_->Add(std::move(run_));
    run_ = std::string();
    run_.reserve(options_.runBytes + options_.runBytes / 8);
}

FavoriteList FavoriteListReader::Finish() {
    FavoriteList list;
    list.tooLarge = tooLarge_;
    if (!started_ && firstLine_.starts_with(kAnswerError))
        list.refusal = firstLine_;
    if (!started_ || tooLarge_)
        return list;
    // The last line is what follows the last line feed: the frame's "END".
    const std::size_t lastLineFeed = run_.rfind('\n');
    const std::size_t wholeLines = lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1;
    if (std::string_view(run_).substr(wholeLines) != kListEnd) {
        workers_.reset();
        return list;
    }
    run_.resize(wholeLines);

    std::vector<ParsedLines> runs;
    if (!workers_) {
        // Shorter than one run: not worth a thread.
        TextDecipher decipher(keyText_);
        runs.push_back(ParseListLines(run_, foldersOnly_, decipher));
    } else {
        if (!run_.empty())
            workers_->Add(std::move(run_));
        runs = workers_->Collect();
        workers_.reset();
    }
    WipeText(run_);
    std::string().swap(run_);

    std::size_t entries = 0;
    for (const ParsedLines& run : runs)
        entries += run.entries.size();
    list.framed = true;
    list.tree.Reserve(entries + 1);
    if (!foldersOnly_) {
        list.sites = std::make_shared<SiteInfos>();
        list.sites->Reserve(entries);
    }
    for (ParsedLines& run : runs)
        PlaceListLines(std::move(run), list);
    return list;
}

}  // namespace fav
