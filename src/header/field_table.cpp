#include "header/field_table.h"

#include <algorithm>

namespace lhp::header {

namespace {

using namespace std::string_view_literals;

// Keys as code page 932 bytes, ASCII in small letters (only the file's side is folded).
constexpr std::string_view titleKeys[] = {
    "title"sv,
    "\x8b\xc8\x96\xbc"sv,                 // 曲名
    "\x83\x5e\x83\x43\x83\x67\x83\x8b"sv, // タイトル
};
constexpr std::string_view lirndbyKeys[] = {
    "lirndby"sv, "codedby"sv,
    "\x90\xa7\x8d\xec"sv,                         // 制作
    "\x83\x66\x81\x5b\x83\x5e\x90\xa7\x8d\xec"sv, // データ制作
};
constexpr std::string_view composerKeys[] = {
    "composer"sv,
    "\x8d\xec\x8b\xc8"sv,         // 作曲
    "\x8d\xec\x8b\xc8\x8e\xd2"sv, // 作曲者
};
constexpr std::string_view arrangerKeys[] = {
    "arranger"sv,
    "\x95\xd2\x8b\xc8"sv,         // 編曲
    "\x95\xd2\x8b\xc8\x8e\xd2"sv, // 編曲者
};
constexpr std::string_view lyricistKeys[] = {
    "lyricist"sv,
    "\x8d\xec\x8e\x8c"sv,         // 作詞
    "\x8d\xec\x8e\x8c\x8e\xd2"sv, // 作詞者
};
constexpr std::string_view dataDateKeys[] = {
    "datadate"sv,
    "\x8a\xae\x90\xac\x93\xfa"sv,                         // 完成日
    "\x83\x66\x81\x5b\x83\x5e\x8a\xae\x90\xac\x93\xfa"sv, // データ完成日
};
constexpr std::string_view artistKeys[] = {
    "artist"sv,
    "\x83\x41\x81\x5b\x83\x65\x83\x42\x83\x58\x83\x67"sv,                 // アーティスト
    "\x83\x49\x83\x8a\x83\x57\x83\x69\x83\x8b\x89\x89\x91\x74\x8e\xd2"sv, // オリジナル演奏者
    "originalplayer"sv,
};
constexpr std::string_view composedYearKeys[] = {
    "composedyear"sv,
    "\x8d\xec\x8b\xc8\x94\x4e"sv, // 作曲年
    "originalyear"sv,
};
constexpr std::string_view genreKeys[] = {
    "genre"sv,
    "\x8e\xed\x95\xca"sv,                 // 種別
    "\x83\x57\x83\x83\x83\x93\x83\x8b"sv, // ジャンル
};
constexpr std::string_view homePageKeys[] = {
    "homepage"sv, "hp"sv,
    "\x83\x7a\x81\x5b\x83\x80\x83\x79\x81\x5b\x83\x57"sv, // ホームページ
};
constexpr std::string_view eMailKeys[] = {
    "e-mail"sv, "mail"sv,
    "\x83\x81\x81\x5b\x83\x8b\x83\x41\x83\x68\x83\x8c\x83\x58"sv, // メールアドレス
};
constexpr std::string_view lirnVersionKeys[] = {
    "lirnversion"sv,
    "lirnver"sv,
    "\x82\x6b\x82\x89\x82\x92\x82\x8e\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93"sv, // Ｌｉｒｎバージョン
    "\x82\x6b\x82\x68\x82\x71\x82\x6d\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93"sv, // ＬＩＲＮバージョン
    "\x82\x8c\x82\x89\x82\x92\x82\x8e\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93"sv, // ｌｉｒｎバージョン
};
constexpr std::string_view dataVersionKeys[] = {
    "dataversion"sv,
    "\x83\x66\x81\x5b\x83\x5e\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93"sv, // データバージョン
    "dataver"sv,
};
constexpr std::string_view commentKeys[] = {
    "comment"sv,
    "\x95\xe2\x91\xab"sv,                 // 補足
    "\x83\x52\x83\x81\x83\x93\x83\x67"sv, // コメント
};
constexpr std::string_view midiDeviceKeys[] = {
    "mididevice"sv, "soundgenerator"sv,
    "\x89\xb9\x8c\xb9"sv,                 // 音源
    "\x8e\x67\x97\x70\x89\xb9\x8c\xb9"sv, // 使用音源
};
constexpr std::string_view impressionKeys[] = {
    "impression"sv,
    "\x8b\xc8\x91\x7a"sv, // 曲想
};

const std::array<FieldInfo, fieldCount> table = {{
    {Field::Title, "Title", "Edit6", "タイトル", ";*Title", ";*Title", titleKeys, false},
    {Field::Lirndby, "Lirndby", "Edit1", "制作者", ";*Lirndby", ";*Lirndby", lirndbyKeys, false},
    {Field::Composer, "Composer", "Edit2", "作曲者", ";*Composer", ";*Composer", composerKeys,
     false},
    {Field::Arranger, "Arranger", "Edit3", "編曲者", ";*Arranger", ";*Arranger", arrangerKeys,
     false},
    {Field::Lyricist, "Lyricist", "Edit4", "作詞者", ";*Lyricist", ";*Lyricist", lyricistKeys,
     false},
    {Field::DataDate, "DataDate", "Edit5", "製作日", ";*DataDate", ";*DataDate", dataDateKeys,
     false},
    {Field::Artist, "Artist", "Edit7", "歌手名", ";*Artist", ";*Artist", artistKeys, false},
    {Field::ComposedYear, "ComposedYear", "Edit13", "作曲年", ";*ComposedYear", ";*ComposedYear",
     composedYearKeys, false},
    {Field::Genre, "Genre", "ComboBox2", "ジャンル", ";*Genre", ";*Genre", genreKeys, true},
    {Field::HomePage, "HomePage", "Edit9", "ホームページ", ";*HomePage", ";*Homepage", homePageKeys,
     false},
    {Field::EMail, "E-Mail", "Edit10", "メールアドレス", ";*E-Mail", ";*E-Mail", eMailKeys, false},
    {Field::LirnVersion, "LirnVersion", "Edit11", "Ｌｉｒｎバージョン", ";*LirnVersion",
     ";*LirnVersion", lirnVersionKeys, false},
    {Field::DataVersion, "DataVersion", "Edit14", "データバージョン", ";*DataVersion",
     ";*DataVersion", dataVersionKeys, false},
    {Field::Comment, "Comment", "Edit12", "コメント", ";*Comment", ";*Comment", commentKeys, false},
    {Field::MidiDevice, "MidiDevice", "ComboBox1", "使用音源", ";*MidiDevice", ";*MidiDevice",
     midiDeviceKeys, true},
    {Field::Impression, "Impression", "Edit15", "曲想", ";*Impression", ";*Impression",
     impressionKeys, false},
}};

constexpr char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Whether `bytes` begins with `key` under the key comparison rule. A double-byte character's
// trail byte may lie in A-Z (タ is 0x83 0x5E, ジ is 0x83 0x57): it is compared exactly, never
// folded, so the walk goes character by character rather than byte by byte.
bool beginsWithKey(std::string_view bytes, std::string_view key) {
    if (bytes.size() < key.size()) {
        return false;
    }
    std::size_t i = 0;
    while (i < key.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
            // A pair; a key never ends in the middle of one, so i + 1 < key.size() when it
            // matches, and a mismatch in either byte fails.
            if (i + 1 >= key.size() || bytes[i] != key[i] || bytes[i + 1] != key[i + 1]) {
                return false;
            }
            i += 2;
        } else {
            if (foldAscii(bytes[i]) != key[i]) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

} // namespace

const std::array<FieldInfo, fieldCount>& fieldTable() {
    return table;
}

std::optional<Field> fieldByName(std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), entry.name.begin(),
                       [](char a, char b) { return foldAscii(a) == foldAscii(b); })) {
            return entry.field;
        }
    }
    // The captions of the main window, exactly as it shows them.
    for (const auto& entry : table)
        if (entry.caption == name)
            return entry.field;
    return std::nullopt;
}

std::optional<KeyMatch> lookupKey(std::string_view bytes) {
    std::optional<KeyMatch> best;
    for (const auto& entry : table) {
        for (const auto key : entry.keys) {
            if ((!best || key.size() > best->length) && beginsWithKey(bytes, key)) {
                best = KeyMatch{entry.field, key.size()};
            }
        }
    }
    return best;
}

} // namespace lhp::header
