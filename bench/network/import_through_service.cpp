#include "import_through_service.h"

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "exchange/bookmark_html_reader.h"
#include "exchange/import_requests.h"
#include "service/operations.h"
#include "service/request_wrappers.h"

namespace fav::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Dependent requests from the first add to the last: a folder's add into a
// folder stored before is its name's check and then the add, into one the
// import made the add alone, a site's add one request.
int DependentRequests(const ImportPlan& plan) {
    std::vector<long> parents;
    std::vector<int> costs;
    for (const ImportStep& step : plan.steps) {
        parents.push_back(step.parent);
        costs.push_back(step.isFolder && step.parent < 0 ? 2 : 1);
    }
    return OrderedRoundTrips(parents, costs);
}

#if FAVORITE_BENCH_IN_FLIGHT
// Several requests in flight, as the program sends an import to a service
// without the bulk; the cap cancels between two requests.
void RunOneAddAnItem(ImportRun& run, const ImportRequests& requests, Clock::time_point deadline,
                     ImportFigures& figures) {
    CancelToken cancel;
    std::atomic<bool> capped = false;
    ImportRunOptions options;
    options.window = kInFlightWindow;
    options.cancel = &cancel;
    options.progress = [&](const BulkProgress&) {
        if (Clock::now() >= deadline && !cancel.Cancelled()) {
            capped = true;
            cancel.Cancel();
        }
    };
    run.RunInFlight(requests, options);
    figures.capped = capped;
}
#endif

}  // namespace

int OrderedRoundTrips(const std::vector<long>& parents, const std::vector<int>& costs) {
    std::vector<int> done(parents.size(), 0);  // round trips until item i is answered
    std::map<long, int> lastChild;             // by folder: when its last child so far is answered
    int last = 0;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        const long parent = parents[i];
        const int folderDone = parent < 0 ? 0 : done[static_cast<std::size_t>(parent)];
        const int siblingDone = lastChild.contains(parent) ? lastChild[parent] : 0;
        done[i] = std::max(folderDone, siblingDone) + costs[i];
        lastChild[parent] = done[i];
        last = std::max(last, done[i]);
    }
    return last;
}

double ImportFigures::rate() const {
    const double stored = counts.foldersAdded + counts.sitesAdded;
    return seconds > readSeconds ? stored / (seconds - readSeconds) : 0;
}

ImportFigures ImportBookmarkFile(const ServiceClient& service, const std::filesystem::path& file,
                                 Clock::time_point deadline) {
    ImportFigures figures;
    const Clock::time_point start = Clock::now();
    const ImportedTree tree = ReadBookmarkHtml(file);
    ImportPlan plan = PrepareImport(tree.items);
    figures.steps = plan.steps.size();
    // The category's name check and add, the adds, and the order at the end.
    figures.leastRoundTrips = 2 + DependentRequests(plan) + 1;
    figures.readSeconds = SecondsSince(start);

    // The program's own requests (an empty answer is a lost connection, any
    // other refusal fails its item), on a client that counts them.
    std::atomic<std::size_t> requests = 0;
    const ServiceClient counted = service.WithFetch([&](const std::string& url) {
        ++requests;
        return service.Get(url);
    });
    const std::int32_t category = AddCategoryNamed(counted, "가져온 즐겨찾기");
    if (category < 1) {
        figures.noCategory = true;
        figures.seconds = SecondsSince(start);
        return figures;
    }
    const ImportRequests importRequests = ServiceImportRequests(counted, category);
    ImportRun run(std::move(plan));
#if FAVORITE_BENCH_IN_FLIGHT
    // A service that offers the bulk gets the plan in a few bulks, as the
    // program sends it; the offer's question is one request more.
    ++requests;
    if (const std::optional<BulkOffer> offer = service.AskBulkOffer()) {
        CancelToken cancel;
        ImportRunOptions options;
        options.cancel = &cancel;
        options.progress = [&](const BulkProgress&) {
            if (Clock::now() >= deadline && !cancel.Cancelled()) {
                figures.capped = true;
                cancel.Cancel();
            }
        };
        ImportBulkRequests bulk = ServiceImportBulkRequests(counted, category);
        bulk.addBulk = [&, send = bulk.addBulk](const std::string& body, std::size_t entries) {
            ++requests;
            return send(body, entries);
        };
        // The offer's question, the stored folders' names, the bulks one
        // after another, and the category's two and the order's one.
        const std::size_t perBulk = std::min(offer->maxItems, options.bulkItems);
        figures.leastRoundTrips =
            2 + 1 + 1 + static_cast<int>((figures.steps + perBulk - 1) / perBulk) + 1;
        run.RunInBulks(bulk, *offer, options);
    } else {
        RunOneAddAnItem(run, importRequests, deadline, figures);
    }
#else

    while (run.Step(importRequests)) {
        if (Clock::now() >= deadline) {
            figures.capped = true;
            run.Cancel();
            break;
        }
    }
#endif
    figures.connectionLost = run.connectionLost();
    if (run.addedAnything() && !run.connectionLost() && !figures.capped) {
        try {
            counted.Call(Op::FavoriteSetSortno, {std::to_string(category)});
        } catch (const std::exception&) {
            // The order is the service's business; the figures stand.
        }
    }
    figures.seconds = SecondsSince(start);
    figures.handled = run.done();
    figures.counts = run.counts();
    figures.requests = requests;
    return figures;
}

double RunBuku(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch / "data");
    const std::string command = "command -v buku >/dev/null 2>&1 || exit 127; HOME='" +
                                scratch.string() + "' XDG_DATA_HOME='" +
                                (scratch / "data").string() + "' buku --nostdin --tacit -i '" +
                                file.string() + "' </dev/null >/dev/null 2>&1";
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = SecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace fav::bench
