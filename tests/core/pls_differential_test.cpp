// The reader builds only the entries the tip can list and takes the other
// lengths from the keys the file holds. Here it is held to the plain reading:
// every entry from 1 to N built and added up in order, then every entry
// composed until the limit stops the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "playlist/config_file.h"
#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tip/tip_text.h"

using testutil::ScratchDir;
using testutil::Str;
using testutil::Wide;

namespace {

struct Outcome {
    std::int32_t status = StatusOk;
    std::int64_t entryCount = 0;
    std::int32_t knownSeconds = 0;
    std::int32_t rawSeconds = 0;
    std::u16string tip;
};

std::u16string PlainTip(const std::vector<PlaylistEntry>& all, std::int32_t known, std::int32_t raw,
                        std::size_t fileSize) {
    std::vector<testutil::ListedEntry> listed;
    for (const auto& e : all) listed.push_back({e.number, Str(e.title), e.seconds});
    return testutil::ReferenceTip(listed, known, raw, Str(SizeTextForBytes(static_cast<std::uint32_t>(fileSize))));
}

Outcome PlainReading(const std::u16string& path, std::size_t fileSize) {
    Outcome out;
    const ConfigFile pls(path.c_str(), "=", "#", "EndConfigFile");
    if (!pls.has_key("NumberOfEntries") || pls.get<std::int32_t>("NumberOfEntries") < 1) {
        out.status = StatusNoEntries;
        return out;
    }
    const std::int32_t count = pls.get<std::int32_t>("NumberOfEntries");
    std::vector<PlaylistEntry> all;
    for (std::int32_t n = 1; n <= count; ++n) {
        PlaylistEntry e;
        e.number = n;
        const std::string file = "File" + std::to_string(n);
        const std::string title = "Title" + std::to_string(n);
        const std::string length = "Length" + std::to_string(n);
        if (!pls.has_key(file)) {
            e.title = u"---";
        } else {
            e.narrowLocation = pls.get<std::string>(file);
            e.narrowTitle = pls.has_key(title) ? pls.get<std::string>(title) : e.narrowLocation;
            e.title = CString(e.narrowTitle.c_str());
            e.location = CString(e.narrowLocation.c_str());
            if (ContainsNoCase(e.location, u"http://")) {
                e.title = e.location;
            } else if (pls.has_key(length)) {
                e.seconds = pls.get<std::int32_t>(length);
                out.rawSeconds = SaturatingAdd(out.rawSeconds, e.seconds);
                if (e.seconds >= 0) out.knownSeconds = SaturatingAdd(out.knownSeconds, e.seconds);
            }
        }
        all.push_back(e);
    }
    out.entryCount = static_cast<std::int64_t>(all.size());
    out.tip = PlainTip(all, out.knownSeconds, out.rawSeconds, fileSize);
    return out;
}

class PlsGenerator {
public:
    // With lineRules, files also hold what only the line rules resolve:
    // repeated File keys, values continued on further lines and comments.
    explicit PlsGenerator(unsigned seed, bool lineRules = false) : random_(seed), lineRules_(lineRules) {}

    std::string File() {
        std::vector<std::string> lines;
        // Some files only hold lengths whose sums stay within 32 bits.
        hugeLengths_ = Pick(3) == 0;
        const int count = Pick(20) == 0 ? Uniform(-2, 0) : Uniform(1, 400);
        if (Pick(30) != 0) lines.push_back("NumberOfEntries=" + std::to_string(count));
        const int highest = std::max(count, 1) + Uniform(0, 30);
        for (int n = 1; n <= highest; ++n) {
            const std::string number = std::to_string(n);
            if (Pick(10) < 8) lines.push_back("File" + number + "=" + Location());
            if (Pick(10) < 6) lines.push_back("Title" + number + "=" + Text(Pick(8) == 0 ? 150 : 30));
            if (Pick(10) < 7) lines.push_back("Length" + number + "=" + Length());
            if (Pick(50) == 0) lines.push_back("Length" + number + "=" + Length());  // the later one wins
            if (lineRules_ && Pick(8) == 0) lines.push_back("File" + number + "=" + Location());
        }
        if (Pick(10) == 0) lines.push_back("File0" + std::to_string(Uniform(1, 9)) + "=x");
        std::shuffle(lines.begin(), lines.end(), random_);
        std::string bytes = Pick(2) ? "[playlist]\r\n" : "";
        for (const auto& line : lines) bytes += line + (Pick(4) == 0 ? "\r\n" : "\n") + (lineRules_ ? Extra() : "");
        return bytes;
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    int Pick(int n) { return Uniform(0, n - 1); }

    std::string Text(int maxLength) {
        std::string text;
        const int length = Uniform(0, maxLength);
        for (int i = 0; i < length; ++i) {
            const int kind = Pick(20);
            // No '#', '=' or line breaks: those belong to the line rules,
            // tested on their own.
            char c = kind == 0 ? static_cast<char>(Uniform(0x80, 0xFF)) : kind == 1 ? '\0' : static_cast<char>(Uniform('a', 'z'));
            text += c;
        }
        return text;
    }

    std::string Location() {
        switch (Pick(6)) {
            case 0: return "http://radio.example/" + Text(10);
            case 1: return Text(5) + "HtTp://" + Text(5);
            case 2: return "https://secure.example/" + Text(10);
            default: return "C:\\Music\\" + Text(20) + ".mp3";
        }
    }

    // What may follow a key line: a continuation of its value (one that
    // may turn a location into a stream), a comment, or nothing.
    std::string Extra() {
        switch (Pick(12)) {
            case 0: return "  " + Text(10) + "\n";
            case 1: return "http://more/" + Text(5) + "\n";
            case 2: return "   # " + Text(10) + "\n";
            case 3: return Text(5) + "# note\n";
            default: return "";
        }
    }

    std::string Length() {
        if (hugeLengths_ && Pick(4) == 0) {
            switch (Pick(5)) {
                case 0: return "2147483647";
                case 1: return "-2147483648";
                case 2: return "99999999999";
                case 3: return "-99999999999";
                default: return std::to_string(Uniform(1500000000, 2147483647));
            }
        }
        switch (Pick(10)) {
            case 0: return "-1";
            case 1: return "-" + std::to_string(Uniform(2, 5000));
            case 2: return "abc";
            case 3: return "";
            default: return std::to_string(Uniform(0, 4000));
        }
    }

    std::mt19937 random_;
    bool lineRules_ = false;
    bool hugeLengths_ = false;
};

void ExpectReaderMatchesThePlainReading(PlsGenerator& generate) {
    ScratchDir dir;
    for (int i = 0; i < 300; ++i) {
        const std::string bytes = generate.File();
        const auto path = Wide(dir.Write("case" + std::to_string(i) + ".pls", bytes));
        const Outcome want = PlainReading(path, bytes.size());
        PlaylistInfo info;
        ASSERT_TRUE(info.Load(path.c_str()));
        EXPECT_EQ(info.status, want.status) << "case " << i;
        EXPECT_EQ(info.entries.size(), want.entryCount) << "case " << i;
        EXPECT_EQ(info.knownSeconds, want.knownSeconds) << "case " << i;
        EXPECT_EQ(info.rawSeconds, want.rawSeconds) << "case " << i;
        EXPECT_EQ(Str(info.tipText), want.status == StatusOk ? want.tip : u"") << "case " << i;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(PlsDifferential, BoundedReaderMatchesThePlainReading) {
    PlsGenerator generate(20240611);
    ExpectReaderMatchesThePlainReading(generate);
}

// The reader keeps only a compact form of the keys beyond the entries it may
// list; the last of repeated keys, continuations and comments must still
// decide there as they do for the plain reading.
TEST(PlsDifferential, BoundedReaderMatchesThePlainReadingThroughTheLineRules) {
    PlsGenerator generate(20261223, true);
    ExpectReaderMatchesThePlainReading(generate);
}

}  // namespace
