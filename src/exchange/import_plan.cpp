/*
 * Flattens the source tree into ordered import steps, depth first, after SurveySource has found
 * what already exists. Each step names its parent step or, when there is none, an existing
 * folder's index. A source folder whose cleaned name matches an existing folder is merged into it
 * instead of being created.
 */
#include "exchange/import_plan.h"

#include "model/web_address.h"
#include "service/code_page.h"

namespace fav {
namespace {

constexpr std::string_view kUnnamedFolder = "새 폴더";

}  // namespace

// Bytes below 0x20 and DEL become spaces before trimming, so "\tNews\n" gives "News". Bytes above
// 0x7F stay, so UTF-8 passes through.
std::string CleanImportedName(std::string_view name) {
    std::string cleaned(name);
    for (char& c : cleaned) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return std::string(TrimWhitespace(cleaned));
}

ImportPlan PrepareImport(const std::vector<Bookmark>& items, const ImportTarget& target) {
    ImportPlan plan;
    SourceSurvey survey = SurveySource(items, target);
    plan.skippedUrls = survey.skippedUrls;
    plan.duplicates = survey.duplicates;
    plan.failures = std::move(survey.failures);
    const ExistingFolderIndex existing(target.folders);

    struct Frame {
        const std::vector<Bookmark>* items;
        std::size_t next;
        long folderStep;              // the step these items go into, -1 for an existing folder
        std::int32_t existingFolder;  // that folder's index when folderStep is -1
        std::uint32_t where;          // its path in plan.folderPaths
    };
    // An explicit stack: the tree may be deep, and its order is the send order.
    std::vector<Frame> frames;
    frames.push_back({&items, 0, -1, target.folder, 0});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.items->size()) {
            // A folder's subtreeEnd is the index just past its last descendant. For example,
            // folder step 4 holding two sites gets 7.
            if (frame.folderStep >= 0)
                plan.steps[static_cast<std::size_t>(frame.folderStep)].subtreeEnd =
                    plan.steps.size();
            frames.pop_back();
            continue;
        }
        const Bookmark& item = (*frame.items)[frame.next++];
        ImportStep step;
        step.isFolder = item.isFolder();
        step.parent = frame.folderStep;
        step.existingParent = frame.folderStep < 0 ? frame.existingFolder : 0;
        step.where = frame.where;
        step.name = CleanImportedName(item.name);
        if (item.isFolder()) {
            // Skipping here also skips the folder's contents, since no frame is pushed for them.
            if (survey.foldersAlreadyThere.contains(&item))
                continue;
            if (step.name.empty())
                step.name = kUnnamedFolder;
            const auto where = static_cast<std::uint32_t>(plan.folderPaths.size());
            // The path uses the raw item name rather than the cleaned step name.
            plan.folderPaths.push_back(JoinSourcePath(plan.folderPaths[frame.where], item.name));
            // Only folders going into an existing folder are compared with existing ones, because
            // a new folder's children cannot match.
            const std::int32_t same =
                frame.folderStep < 0 ? existing.Find(frame.existingFolder, step.name) : 0;
            // `frame` is not used past this point: the pushes may move it.
            if (same > 0) {
                // Merging: its children go straight into the existing folder, and no step is made
                // for this one.
                frames.push_back({&item.children, 0, -1, same, where});
                continue;
            }
            plan.steps.push_back(std::move(step));
            ++plan.folders;
            frames.push_back(
                {&item.children, 0, static_cast<long>(plan.steps.size() - 1), 0, where});
            continue;
        }
        // Addresses the survey named as not to be sent.
        std::optional<std::string> address = WebAddressOf(item.url);
        if (!address)
            continue;
        step.url = std::move(*address);
        // The survey's sets hold pointers into the same `items` tree, so the lookup is by
        // identity.
        if (survey.sitesAlreadyThere.contains(&item))
            continue;
        if (step.name.empty())
            step.name = CleanImportedName(step.url);
        // A site has no descendants, so its subtree ends right after it.
        step.subtreeEnd = plan.steps.size() + 1;
        plan.steps.push_back(std::move(step));
        ++plan.sites;
    }
    return plan;
}

}  // namespace fav
