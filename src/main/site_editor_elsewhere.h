#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "model/site_merge.h"

class QLabel;
class QWidget;

namespace fav {

struct siteinfo;

// The site editor's view of another PC's changes to the site it edits: the
// revision the edit is based on, the texts it began with, and a notice
// (plain text, hidden until there is something to tell) that shows the
// service's current texts beside what the user typed.
class SiteEditorElsewhere final {
public:
    // The notice goes into the editor's layout; `parent` owns it.
    explicit SiteEditorElsewhere(QWidget* parent);

    QLabel* Notice() const { return notice_; }

    // Editing of `site` begins (its texts as the editor shows them).
    void Begin(const siteinfo& site, const SiteEditTexts& shown);
    void Reset();
    // The base of the next save; none from an older service.
    std::optional<std::int64_t> Base() const { return base_; }
    // The site's folder at the service, as last learned.
    std::int32_t Folder() const { return folder_; }

    // The service's current record of the site (null: another PC removed
    // it). When it changed since the base, the notice says so and what
    // changed; the texts to show come back (the user's changes kept, the
    // rest the service's), and the next save is based on this record.
    // `refused`: a save was just refused as changed elsewhere.
    std::optional<SiteEditTexts> Follow(const siteinfo* current, const SiteEditTexts& typed,
                                        bool refused);
    // The site is gone at the service (a refused save said so).
    void Gone();

private:
    QLabel* notice_;
    std::optional<std::int64_t> base_;
    std::int32_t folder_ = 0;
    SiteEditTexts seen_;
    bool active_ = false;
};

}  // namespace fav
