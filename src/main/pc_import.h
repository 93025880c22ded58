#pragma once

namespace fav {

class frmMain;

// The import command: brings the bookmarks of a browser, a folder of
// shortcut files or a bookmark HTML file into a new category or into the
// shown category's selected folder (skipping addresses it holds already),
// with a progress window, then shows that category and the counts, and lists
// what was left out for the user to copy or save. Returns when it is over.
void RunPcImport(frmMain& main);

}  // namespace fav
