#pragma once

namespace fav {

class frmMain;

// The import command: brings the bookmarks of a browser, a folder of
// shortcut files or a bookmark HTML file into a new category, with a progress
// window, then shows that category and the counts. Returns when it is over.
void RunPcImport(frmMain& main);

}  // namespace fav
