/*
 * Reads memory, descriptor and thread figures for this process from /proc at the moment of the
 * call. Only a failed read of statm gives nullopt. A failure after that leaves that one figure at
 * zero, and the other figures are still returned.
 */
#include "server/metrics/process_figures.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fav::server {

std::optional<ProcessFigures> ReadProcessFigures() {
    ProcessFigures figures;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t sizePages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> sizePages >> residentPages))
        return std::nullopt;
    const long page = sysconf(_SC_PAGESIZE);
    // statm counts in pages. sysconf returns -1 when it cannot tell the page size, and 4096 is
    // used then.
    const std::uint64_t pageBytes = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
    figures.virtualBytes = sizePages * pageBytes;
    figures.residentBytes = residentPages * pageBytes;

    std::error_code ec;
    // An error ends the count early without failing the whole read.
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++figures.openDescriptors;
    }
    // The iterator's own descriptor was counted too.
    if (figures.openDescriptors > 0)
        --figures.openDescriptors;

    // The 20th field of /proc/self/stat, counted after the command's closing
    // parenthesis (the command itself may hold blanks and parentheses).
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (std::getline(stat, line)) {
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos) {
            std::size_t field = 2;  // the field the parenthesis ends
            std::size_t at = close + 1;
            // Each blank after the parenthesis starts the next field, so the first blank begins
            // field 3. After 17 more blanks, `at` points at field 20, the thread count, and
            // from_chars stops at the blank that ends it.
            while (at < line.size() && field < 20) {
                at = line.find(' ', at);
                if (at == std::string::npos)
                    break;
                ++at;
                ++field;
            }
            if (field == 20 && at < line.size()) {
                std::uint64_t threads = 0;
                const char* first = line.data() + at;
                if (std::from_chars(first, line.data() + line.size(), threads).ec == std::errc())
                    figures.threads = threads;
            }
        }
    }
    return figures;
}

}  // namespace fav::server
