/*
 * Checks the failure report: FormatImportFailures writes a header and then one tab-separated line
 * per failure with reason text, folder path, name and address, and every reason has a non-empty
 * text.
 */
#include "exchange/import_failures.h"

#include <gtest/gtest.h>

namespace fav {
namespace {

TEST(FormatImportFailures, OneLinePerItemWithTabsBetweenColumns) {
    const std::vector<ImportFailure> failures = {
        {ImportFailureReason::Refused, "북마크 도구 모음/뉴스", "긴 주소", "https://a/x", false},
        {ImportFailureReason::Unreadable, "", "broken.url", "", false},
        {ImportFailureReason::InsideRefusedFolder, "a", "b\tc\nd", "", true},
    };
    // Tabs and line breaks inside a name become spaces so they cannot split columns or lines. The
    // trailing true marks a folder and appends (폴더) to the name.
    EXPECT_EQ(FormatImportFailures(failures),
              "사유\t위치\t이름\t주소\n"
              "서비스가 거부함\t북마크 도구 모음/뉴스\t긴 주소\thttps://a/x\n"
              "읽을 수 없음\t\tbroken.url\t\n"
              "상위 폴더가 거부됨\ta\tb c d (폴더)\t\n");
}

TEST(ImportFailureReasonText, EveryReasonHasAText) {
    for (const ImportFailureReason reason :
         {ImportFailureReason::Unreadable, ImportFailureReason::NotWebAddress,
          ImportFailureReason::AlreadyThere, ImportFailureReason::Refused,
          ImportFailureReason::InsideRefusedFolder, ImportFailureReason::NotSent})
        EXPECT_FALSE(ImportFailureReasonText(reason).empty());
}

}  // namespace
}  // namespace fav
