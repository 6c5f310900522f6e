#pragma once
// The table speaks Japanese throughout, also where it shows what the window-free libraries
// report: a failed file access, a text that is no code page 932, the checker's findings, and the
// messages of the batch library (catalogues, the apply plan), which come from its catalogue.

#include "files/file_error.h"
#include "header/checker.h"

#include <string>

namespace lhp::table {

// The failure as the table shows it, in UTF-8: the system's message naming the path ("ファイル
// %s は開けません."), then in parentheses what failed where the libraries say it in Japanese,
// and the OS reason in Japanese. English details of the file layer are left out.
std::string fileErrorText(const files::FileError& error);

// The reason of an errno value in Japanese ("そのようなファイルやディレクトリはありません"); one
// the table does not know is given by its number.
std::string osReasonText(int error);

// Why a file with this problem is not written, in Japanese.
std::string encodingText(header::EncodingProblem problem);

// A finding of the checker as the table lists it, in Japanese, naming the field by its caption.
std::string findingText(const header::Finding& finding);

// Makes the batch library's messages Japanese for this process, whatever the user's locale:
// binds its catalogue (the build tree's when the program runs from there) and asks for Japanese
// through LANGUAGE. Call once at start: after QApplication is made (it sets the locale from the
// environment), before the table starts its loader thread (the environment is changed).
void useJapaneseMessages();

} // namespace lhp::table
