#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fav {

// Why one item of a source did not reach the service.
enum class ImportFailureReason {
    Unreadable,           // a shortcut file or record the reader could not make out
    NotWebAddress,        // javascript:, data:, place: and the like
    AlreadyThere,         // the category holds a site of the same address
    Refused,              // the service answered the add with a refusal
    InsideRefusedFolder,  // its folder was refused, so it had nowhere to go
    NotSent,              // the import was cancelled or the connection lost first
};

// One item that was not imported, named as the user knows it in the source.
struct ImportFailure {
    ImportFailureReason reason = ImportFailureReason::Unreadable;
    std::string where;  // the folders above it in the source, joined by "/"
    std::string name;   // a site's or folder's name, or a file's name
    std::string url;    // sites only
    bool isFolder = false;
};

// The reason as the failure list shows it, in Korean.
std::string_view ImportFailureReasonText(ImportFailureReason reason);

// One line per failure under a header line, the columns (reason, place,
// name, address) separated by tabs, so the list pastes into a spreadsheet as
// well as into a mail. Tabs and line breaks inside a text become spaces.
std::string FormatImportFailures(const std::vector<ImportFailure>& failures);

// "a/b" from "a" and "b"; either may be empty.
std::string JoinSourcePath(std::string_view where, std::string_view name);

}  // namespace fav
