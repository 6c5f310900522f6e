/*
 * Moves the user profile and the window geometry between an IniStore and plain structs, with the
 * four profile texts driven by the profileTexts table. The readers never fail: each missing key
 * falls back to its own default. writeProfile stages every write on a copy and swaps the copy in
 * only when all are accepted, while writeGeometry writes straight into the store. No file is
 * touched here; the caller opens and saves the store around these calls.
 */
#include "settings/profile.h"

#include <cassert>
#include <utility>

namespace lhp::settings {

Profile readProfile(const IniStore& store) {
    Profile profile;
    for (const ProfileText& text : profileTexts) {
        // The member pointer picks the Profile string that receives each value, so the table alone
        // sets which keys are read.
        profile.*text.member = store.readText(keys::userSection, text.key, text.fallback);
    }
    // readFlag treats any nonzero integer as true, so "path=2" also means the full path.
    profile.fullPath = store.readFlag(keys::userSection, keys::path, defaults::path);
    return profile;
}

Status<ValueError> writeProfile(IniStore& store, const Profile& profile) {
    // All or nothing: a refused value must not leave the values before it written.
    IniStore changed = store;
    for (const ProfileText& text : profileTexts) {
        if (auto written = changed.writeText(keys::userSection, text.key, profile.*text.member);
            !written)
            return written;
    }
    if (auto written = changed.writeFlag(keys::userSection, keys::path, profile.fullPath); !written)
        return written;
    // Reached only when all five writes were accepted; on any refusal the caller's store is left
    // exactly as it was.
    store = std::move(changed);
    return {};
}

Geometry readGeometry(const IniStore& store) {
    Geometry geometry;
    geometry.height = store.readInteger(keys::windowSection, keys::heightRead, defaults::height);
    geometry.width = store.readInteger(keys::windowSection, keys::widthRead, defaults::width);
    geometry.top = store.readInteger(keys::windowSection, keys::topRead, defaults::top);
    geometry.left = store.readInteger(keys::windowSection, keys::leftRead, defaults::left);
    return geometry;
}

void writeGeometry(IniStore& store, const Geometry& geometry) {
    // Constant section and keys: these writes cannot be refused.
    [[maybe_unused]] const bool written =
        store.writeInteger(keys::windowSection, keys::heightWritten, geometry.height).ok() &&
        store.writeInteger(keys::windowSection, keys::widthWritten, geometry.width).ok() &&
        store.writeInteger(keys::windowSection, keys::topWritten, geometry.top).ok() &&
        store.writeInteger(keys::windowSection, keys::leftWritten, geometry.left).ok();
    // The writes sit in the initializer rather than inside the assert, so they still run when
    // NDEBUG removes the assert; the && chain would skip the later writes after a refused one.
    assert(written);
}

} // namespace lhp::settings
