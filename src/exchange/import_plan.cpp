#include "exchange/import_plan.h"

#include "model/file_name_clean.h"
#include "service/code_page.h"

namespace fav {
namespace {

constexpr std::string_view kUnnamedFolder = "새 폴더";

std::string_view TrimWhite(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsImportableUrl(std::string_view url) {
    url = TrimWhite(url);
    const std::string lower = AsciiLower(url.substr(0, 8));
    for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (lower.starts_with(scheme))
            return url.size() > scheme.size();
    }
    return lower.starts_with("file:/");
}

std::string CleanImportedName(std::string_view name) {
    std::string cleaned = CleanFileName(name);
    for (char& c : cleaned) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return std::string(TrimWhite(cleaned));
}

ImportPlan PrepareImport(const std::vector<Bookmark>& items) {
    ImportPlan plan;
    struct Frame {
        const std::vector<Bookmark>* items;
        std::size_t next;
        long folderStep;  // the step these items go into, -1 for the top
    };
    // An explicit stack: the tree may be deep, and its order is the send order.
    std::vector<Frame> frames{{&items, 0, -1}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.items->size()) {
            if (frame.folderStep >= 0)
                plan.steps[static_cast<std::size_t>(frame.folderStep)].subtreeEnd =
                    plan.steps.size();
            frames.pop_back();
            continue;
        }
        const Bookmark& item = (*frame.items)[frame.next++];
        const long parent = frame.folderStep;
        ImportStep step;
        step.isFolder = item.isFolder();
        step.parent = parent;
        step.name = CleanImportedName(item.name);
        if (item.isFolder()) {
            if (step.name.empty())
                step.name = kUnnamedFolder;
            plan.steps.push_back(std::move(step));
            ++plan.folders;
            // `frame` is not used past this point: the push may move it.
            frames.push_back({&item.children, 0, static_cast<long>(plan.steps.size() - 1)});
            continue;
        }
        if (!IsImportableUrl(item.url)) {
            ++plan.skippedUrls;
            continue;
        }
        step.url = std::string(TrimWhite(item.url));
        if (step.name.empty())
            step.name = CleanImportedName(step.url);
        step.subtreeEnd = plan.steps.size() + 1;
        plan.steps.push_back(std::move(step));
        ++plan.sites;
    }
    return plan;
}

}  // namespace fav
