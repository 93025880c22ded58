// The export as one bookmark HTML file.

#include "exchange/export_writers.h"
#include "exchange/text_encoding.h"
#include "model/web_address.h"
#include "system/atomic_file.h"

namespace fav {
namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : RepairUtf8(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // One item per line: a line break inside a name would split it.
                out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
                break;
        }
    }
}

}  // namespace

std::string RenderBookmarkHtml(const std::vector<Bookmark>& items, std::string_view title,
                               std::int64_t addDateSeconds) {
    const std::string date = std::to_string(addDateSeconds);
    std::string out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n"
        "     DO NOT EDIT! -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>";
    AppendEscaped(out, title);
    out += "</TITLE>\n<H1>";
    AppendEscaped(out, title);
    out += "</H1>\n<DL><p>\n";

    struct Frame {
        const std::vector<Bookmark>* items;
        std::size_t next;
    };
    // Explicit stack: the closing </DL> of a folder follows its last item.
    std::vector<Frame> frames{{&items, 0}};
    while (!frames.empty()) {
        const std::string indent(4 * frames.size(), ' ');
        Frame& frame = frames.back();
        if (frame.next == frame.items->size()) {
            frames.pop_back();
            out += std::string(4 * frames.size(), ' ') + "</DL><p>\n";
            continue;
        }
        const Bookmark& item = (*frame.items)[frame.next++];
        out += indent;
        if (item.isFolder()) {
            out += "<DT><H3 ADD_DATE=\"" + date + "\" LAST_MODIFIED=\"" + date + "\">";
            AppendEscaped(out, item.name);
            out += "</H3>\n" + indent + "<DL><p>\n";
            frames.push_back({&item.children, 0});
        } else {
            out += "<DT><A HREF=\"";
            AppendEscaped(out, ExportedAddress(item.url));
            out += "\" ADD_DATE=\"" + date + "\">";
            AppendEscaped(out, item.name);
            out += "</A>\n";
        }
    }
    return out;
}

ExportResult ExportBookmarkHtml(const std::vector<Bookmark>& items, std::string_view title,
                                const std::filesystem::path& file, std::int64_t addDateSeconds) {
    ExportResult result;
    const BookmarkCounts counts = CountBookmarks(items);
    const std::string failure =
        WriteFileAtomically(file, RenderBookmarkHtml(items, title, addDateSeconds));
    if (!failure.empty()) {
        result.error = "북마크 파일을 저장할 수 없습니다: " + DecodeFileName(file.string()) + " (" +
                       failure + ")";
        return result;
    }
    result.folders = counts.folders;
    result.sites = counts.sites;
    return result;
}

}  // namespace fav
