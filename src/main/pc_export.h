#pragma once

namespace fav {

class frmMain;

// The export command: writes the shown category as shortcut files in a
// folder under the PC's favourites folder and, if the user wants, as one
// bookmark HTML file, then says how many sites and folders were written.
void RunPcExport(frmMain& main);

}  // namespace fav
