// Load, render, load again: the second rendering equals the first, and both copies answer every
// read alike. A write the store accepts reads back after the next load.

#include "settings/ini_store.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using lhp::settings::IniStore;

namespace {

// Aborting on a failed condition is what makes libFuzzer report the current input as a crash.
void check(bool condition) {
    if (!condition)
        std::abort();
}

// Trims bytes at or below 0x20 from both ends; the write checks below expect a section, key and
// value to read back trimmed this way.
std::string_view strip(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

// Every section and key of a rendered text is read from both copies.
void compareReads(const std::string& rendered, const IniStore& first, const IniStore& second) {
    std::string_view section;
    std::size_t pos = 0;
    // Every rendered line must end in CRLF, the last one included, or the check aborts; for
    // "[a]\r\nk=v\r\n" the key k is read under section a.
    while (pos < rendered.size()) {
        const std::size_t end = rendered.find("\r\n", pos);
        check(end != std::string::npos);
        const std::string_view line(rendered.data() + pos, end - pos);
        pos = end + 2;
        // Keys before any bracketed line are read under the empty section.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        // Both copies are asked with the same default, so a key that only one copy holds gives
        // different answers.
        check(first.readText(section, key, "\x01") == second.readText(section, key, "\x01"));
        check(first.readInteger(section, key, 5) == second.readInteger(section, key, 5));
        check(first.readFlag(section, key, true) == second.readFlag(section, key, true));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // The first three strings and the number drive the writes below; every remaining byte becomes
    // the file text that is loaded.
    const std::string section = provider.ConsumeRandomLengthString(16);
    const std::string key = provider.ConsumeRandomLengthString(16);
    const std::string value = provider.ConsumeRandomLengthString(32);
    const auto number = provider.ConsumeIntegral<std::int32_t>();
    const std::string file = provider.ConsumeRemainingBytesAsString();

    const IniStore first = IniStore::parse(file);
    const std::string rendered = first.render();
    const IniStore second = IniStore::parse(rendered);
    check(second.render() == rendered);
    compareReads(rendered, first, second);
    // These fixed names are read whether or not the text holds them, so absent keys are compared
    // too.
    for (const char* name : {"window", "UserInfo"}) {
        for (const char* field : {"height", "Name", "path"})
            check(first.readText(name, field, "\x01") == second.readText(name, field, "\x01"));
    }

    IniStore changed = first;
    if (changed.writeText(section, key, value).ok()) {
        const IniStore loaded = IniStore::parse(changed.render());
        check(loaded.readText(strip(section), strip(key), "\x01") == strip(value));
        check(IniStore::parse(loaded.render()).render() == loaded.render());
    } else {
        // A rejected write must leave the store rendering exactly as before.
        check(changed.render() == rendered);
    }
    // This runs even after a rejected text write, and its read uses 0 as the default.
    if (changed.writeInteger(section, key, number).ok())
        check(IniStore::parse(changed.render()).readInteger(strip(section), strip(key), 0) ==
              number);
    return 0;
}
