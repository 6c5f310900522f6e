#include "files/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace lhp::files {
namespace {

TEST(FileError, MessagesNameThePathAsGiven) {
    struct Case {
        Failure failure;
        std::string path;
        int osError;
        std::string what;
        std::string message;
        std::string reason; // what messageWithReason() adds
    };
    const Case cases[] = {
        {Failure::CannotOpen, "song.lir", 0, "", "ファイル song.lir は開けません.", ""},
        {Failure::CannotCreate, "/data/曲.txt", 0, "", "ファイル /data/曲.txt を作成できません.",
         ""},
        {Failure::CannotOpen, "a b", ENOENT, "", "ファイル a b は開けません.",
         std::string(" (") + std::strerror(ENOENT) + ")"},
        // The step that failed stays beside the OS reason.
        {Failure::CannotCreate, "x", ENOSPC, "writing the new text", "ファイル x を作成できません.",
         std::string(" (writing the new text: ") + std::strerror(ENOSPC) + ")"},
        // The window says "cannot create" for a file changed since it was read.
        {Failure::Changed, "x", 0, "the file changed since it was read",
         "ファイル x を作成できません.", " (the file changed since it was read)"},
        {Failure::CannotCreate, "x", 0, "not a regular file", "ファイル x を作成できません.",
         " (not a regular file)"},
    };
    for (const Case& c : cases) {
        const FileError error{c.failure, c.path, c.osError, c.what};
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.messageWithReason(), c.message + c.reason);
    }
}

} // namespace
} // namespace lhp::files
