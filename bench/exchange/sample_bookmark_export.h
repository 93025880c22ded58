#pragma once

#include <string>

namespace fav::bench {

inline constexpr int kExportFolders = 500;
inline constexpr int kExportSitesPerFolder = 20;  // 10 000 sites

// A bookmark HTML file as Chrome exports it (unclosed <DT> and <p>,
// entities), with Korean names: folders nested five to a chain, each holding
// its sites.
inline std::string MakeSampleExport(int folders = kExportFolders,
                                    int sitesPerFolder = kExportSitesPerFolder) {
    std::string html =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    int site = 0;
    int open = 0;
    for (int folder = 0; folder < folders; ++folder) {
        html += "<DT><H3 ADD_DATE=\"1700000000\">즐겨찾기 폴더 " + std::to_string(folder) +
                " &amp; 모음</H3>\n<DL><p>\n";
        ++open;
        for (int i = 0; i < sitesPerFolder; ++i, ++site) {
            html += "<DT><A HREF=\"https://www.example.co.kr/게시판?id=" + std::to_string(site) +
                    "&amp;page=1\" ADD_DATE=\"1700000000\">한국어 사이트 이름 " +
                    std::to_string(site) + "</A>\n";
        }
        if (folder % 5 == 4) {
            for (; open > 0; --open)
                html += "</DL><p>\n";
        }
    }
    for (; open > 0; --open)
        html += "</DL><p>\n";
    return html + "</DL><p>\n";
}

}  // namespace fav::bench
