#pragma once
// A fresh folder for each test of the file layer, the few raw file operations the tests use
// to set up and inspect files without going through the code under test, and the producer most
// tests write with.

#include "files/safe_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lhp::files::testing {

inline void writeRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

inline struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Writes `head`, then the former text read back in pieces: what the header writer does.
inline Producer prefixing(std::string head) {
    return [head = std::move(head)](const Former& former, Sink& out) -> Status {
        out.write(head);
        if (!former.exists())
            return {};
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(former.fd, buffer, sizeof buffer);
            if (n < 0)
                return fail(Failure::CannotOpen, "former", errno);
            if (n == 0 || !out.write({buffer, static_cast<std::size_t>(n)}))
                return {};
        }
    };
}

class FileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lhp-files-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Tests take permissions away; give them back so the folder can go.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // The names in a folder of the fixture ("" is the fixture folder itself).
    std::set<std::string> entries(const std::string& folder = {}) const {
        std::set<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder.empty() ? m_dir : path(folder)))
            names.insert(entry.path().filename());
        return names;
    }

    std::string m_dir;
};

} // namespace lhp::files::testing
