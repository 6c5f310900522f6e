/*
 * Turns what the window-free libraries report into the Japanese UTF-8 text the table shows.
 * osReasonText maps an errno value to a phrase. fileErrorText builds on it: it adds that phrase
 * and any library detail that has a Japanese catalogue entry to the failure's own message.
 * encodingText and findingText map the header library's enums to sentences. useJapaneseMessages
 * sets up the catalogue and locale so that batch::translate can return Japanese at all.
 */
#include "table/failure_text.h"

#include "batch/translate.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace lhp::table {

namespace {

// Gives true for empty text. It tells an English detail that the catalogue returned unchanged
// apart from a Japanese translation.
bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

// EMFILE and ENFILE share one phrase. A value not listed, such as 9999, gives "システムのエラー番号 9999".
std::string osReasonText(int error) {
    switch (error) {
    case ENOENT:
        return "そのようなファイルやフォルダはありません";
    case EACCES:
        return "アクセスが許可されていません";
    case EPERM:
        return "操作が許可されていません";
    case EISDIR:
        return "フォルダです";
    case ENOTDIR:
        return "フォルダではありません";
    case ENOSPC:
        return "ディスクに空きがありません";
    case EDQUOT:
        return "ディスクの使用量の制限を超えました";
    case EROFS:
        return "読み取り専用のファイルシステムです";
    case EIO:
        return "入出力エラーです";
    case ELOOP:
        return "シンボリックリンクが多すぎるか、ループしています";
    case ENAMETOOLONG:
        return "名前が長すぎます";
    case EEXIST:
        return "ファイルがすでにあります";
    case EBUSY:
        return "使用中です";
    case ETXTBSY:
        return "実行中のファイルです";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます";
    case ENOMEM:
        return "メモリが足りません";
    case EXDEV:
        return "別のファイルシステムをまたいでいます";
    case EINVAL:
        return "引数が正しくありません";
    case EFBIG:
        return "ファイルが大きすぎます";
    default:
        break;
    }
    return "システムのエラー番号 " + std::to_string(error);
}

// A Changed failure takes precedence over any detail, and the OS reason is added in every case.
// For example, an English detail with osError ENOENT gives message() + " (そのようなファイルやフォルダはありません)".
// With no detail and no OS error, message() stands alone.
std::string fileErrorText(const files::FileError& error) {
    std::string reason;
    if (error.failure == files::Failure::Changed) {
        reason = "読み込んだ後にほかで変えられました。何も書き込んでいません";
    } else if (!error.what.empty()) {
        // The batch library's details come from its catalogue, in Japanese; the file layer's
        // are English (a catalogue may still hold some of them, such as "not a regular file").
        const std::string what = batch::translate(error.what.c_str());
        // A translation that is still all ASCII means there is no Japanese entry, so the detail is
        // left out.
        if (!isAscii(what)) {
            reason = what;
        }
    }
    if (error.osError != 0) {
        // The ": " separator is added only when a detail comes before the OS reason.
        reason += (reason.empty() ? "" : ": ") + osReasonText(error.osError);
    }
    return reason.empty() ? error.message() : error.message() + " (" + reason + ")";
}

// LooksLikeUtf8 breaks to the final return, so that text is also what any value outside the cases
// gets.
std::string encodingText(header::EncodingProblem problem) {
    switch (problem) {
    case header::EncodingProblem::Utf8Bom:
        return "UTF-8 の BOM で始まるファイルです (シフトJIS ではありません)。";
    case header::EncodingProblem::Utf16Bom:
        return "UTF-16 のファイルです (シフトJIS ではありません)。";
    case header::EncodingProblem::LooksLikeUtf8:
        break;
    }
    return "UTF-8 のファイルのようです (シフトJIS ではありません)。";
}

// A finding without a field is named by the generic "値". SwallowedEntries falls through to the
// final return.
std::string findingText(const header::Finding& finding) {
    const std::string field =
        finding.field ? "「" + std::string(header::info(*finding.field).caption) + "」" : "値";
    switch (finding.kind) {
    case header::FindingKind::RepeatedField:
        return field + "がもう一度あります。後のほうは読まれません。";
    case header::FindingKind::NoQuoteOnLine:
        return field + "の行に引用符がありません。値は後の行から取られるか、空になります。";
    case header::FindingKind::UnclosedValue:
        return field + "の値が閉じられていません。ファイルの終わりまでが値になります。";
    case header::FindingKind::BothQuotes:
        return field + "の値に \" と ' の両方があります。途中までしか読まれません。";
    case header::FindingKind::NotAKey:
        return "「;*」で始まり引用符のある行ですが、キーがありません。ヘッダの項目として読まれ"
               "ません。";
    case header::FindingKind::EndOfText:
        return "0x1A の後ろにまだバイトがあります。そこから後ろはどれも読まれません。";
    case header::FindingKind::ByteOrderMark:
        return "BOM で始まるファイルです。シフトJIS のテキストではありません。";
    case header::FindingKind::LooksLikeUtf8:
        return "UTF-8 のテキストのようです。この行から後ろの文字は化けて読まれます。";
    case header::FindingKind::SwallowedEntries:
        break;
    }
    return field + "の値が後の行で閉じられ、間にヘッダの項目のような行を取り込んでいます。";
}

void useJapaneseMessages() {
    batch::bindCatalogue(LHP_LOCALEDIR, LHP_BUILD_LOCALEDIR, LHP_BUILD_TREE);
    // gettext follows LANGUAGE only outside the "C" locale; C.UTF-8 changes nothing else a
    // message depends on.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    // A null, "C" or "POSIX" message locale is switched to C.UTF-8, since LANGUAGE would be
    // ignored there.
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    ::setenv("LANGUAGE", "ja", 1);
}

} // namespace lhp::table
