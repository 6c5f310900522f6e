#pragma once
// Starts the desktop program `lirn-header-project` on one file, detached: it keeps running when
// the table closes and is never waited for. The path goes to it as the bytes it is on disk, so
// a file name in code page 932 opens the same file.

#include <string>

namespace lhp::table {

// The program beside `executableFolder` when it is there, else the first one on PATH; empty
// when there is none.
std::string findProjectProgram(const std::string& executableFolder);

// Starts `program` with `path` as its one argument, in a new session. Returns false (errno set)
// when the program cannot be started.
bool startDetached(const std::string& program, const std::string& path);

} // namespace lhp::table
