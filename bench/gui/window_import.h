#pragma once

// The main window importing a bookmark file as a user runs it: the command,
// its question answered Yes, the file chosen in the chooser into a new
// category, the progress window, and the result told. Shared by the
// benchmarks that time that import beside something else.

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/app_context.h"
#include "scripted_prompts.h"
#include "service/service_client.h"

namespace fav {
class frmMain;
}

namespace fav::bench {

// What one import through the window took, from the command to the result
// told, and what the result said.
struct WindowImportRun {
    double ms = 0;
    double cpuMs = 0;    // this process, every thread
    QString said;        // the last message told; empty when none was
    bool ended = false;  // false: still running when the limit passed
};

class ImportWindow final {
public:
    // The main window on `service`, its settings and the PC's folders in
    // `home` (empty, so the chooser's first source is the file asked for).
    ImportWindow(ServiceClient service, const QTemporaryDir& home);
    ~ImportWindow();
    ImportWindow(const ImportWindow&) = delete;
    ImportWindow& operator=(const ImportWindow&) = delete;

    // Shows the window and waits for its first lists; false when they did
    // not come within `limit`.
    bool Show(std::chrono::milliseconds limit);

    // Imports `file` into a new category through the window. Waits for
    // events without spinning, so the window thread takes no core from the
    // import it measures.
    WindowImportRun Import(const std::filesystem::path& file, std::chrono::milliseconds limit);

    frmMain& Main() const { return *main_; }
    // The nodes of the category shown, its root included.
    int ShownNodes() const;

    // How the result begins when every folder and site was stored.
    static QString AllStored(int folders, int sites);

private:
    testing::ScriptedPrompts prompts_;
    AppContext context_;
    std::unique_ptr<frmMain> main_;
};

}  // namespace fav::bench
