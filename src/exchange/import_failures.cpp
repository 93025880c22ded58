/*
 * Turns import failures into text for the user. Each reason has a fixed Korean caption, and the
 * failure list is a tab-separated table. AppendField flattens every field, so each failure stays
 * on one line. JoinSourcePath builds the slash-joined source paths that these failures carry.
 */
#include "exchange/import_failures.h"

#include "model/web_address.h"

namespace fav {
namespace {

// A tab or line break inside a field would split a column or a row, so each becomes a space.
void AppendField(std::string& out, std::string_view text) {
    for (const char c : text)
        out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

}  // namespace

std::string_view ImportFailureReasonText(ImportFailureReason reason) {
    switch (reason) {
        case ImportFailureReason::Unreadable:
            return "읽을 수 없음";
        case ImportFailureReason::NotWebAddress:
            return kNotWebAddressWords;
        case ImportFailureReason::AlreadyThere:
            return "이미 있는 주소";
        case ImportFailureReason::Refused:
            return "서비스가 거부함";
        case ImportFailureReason::InsideRefusedFolder:
            return "상위 폴더가 거부됨";
        case ImportFailureReason::NotSent:
            return "보내지 않음(중단됨)";
    }
    // Reached only for a value outside the named enumerators, which gets an empty caption.
    return "";
}

std::string FormatImportFailures(const std::vector<ImportFailure>& failures) {
    std::string out = "사유\t위치\t이름\t주소\n";
    for (const ImportFailure& failure : failures) {
        AppendField(out, ImportFailureReasonText(failure.reason));
        out.push_back('\t');
        AppendField(out, failure.where);
        out.push_back('\t');
        AppendField(out, failure.name);
        if (failure.isFolder)
            out += " (폴더)";
        out.push_back('\t');
        AppendField(out, failure.url);
        out.push_back('\n');
    }
    return out;
}

std::string JoinSourcePath(std::string_view where, std::string_view name) {
    if (where.empty())
        return std::string(name);
    std::string path(where);
    path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace fav
