// The reader builds only the entries the tip can list and takes the other
// lengths from the keys the file holds. Here it is held to the model's plain
// reading: every entry from 1 to N built and added up in order, then every
// entry composed until the limit stops the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "playlist/config_file.h"
#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tests/model/model.h"

using testutil::ScratchDir;
using testutil::Str;
using testutil::Wide;

namespace {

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

// One past the highest entry number the generator writes.
constexpr int ProbedNumbers = 431;

// The key-value reader under the PLS reader holds the keys the model does,
// with the same values, and none of the entry keys it does not.
void ExpectKeysAsTheModelReadsThem(const std::u16string& path, const model::Pls& want) {
    const ConfigFile keys(path.c_str(), "=", "#", "EndConfigFile");
    for (const auto& [key, value] : want.keys.values) {
        ASSERT_TRUE(keys.has_key(key)) << key;
        EXPECT_EQ(keys.get<std::string>(key), value) << key;
        EXPECT_EQ(keys.get<std::int32_t>(key), model::Integer(value)) << key;
    }
    for (int n = 0; n <= ProbedNumbers; ++n)
        for (const char* prefix : {"File", "Title", "Length", "File0"}) {
            const std::string key = prefix + std::to_string(n);
            EXPECT_EQ(keys.has_key(key), want.keys.Find(key) != nullptr) << key;
        }
}

void ExpectTheModels(const std::u16string& path, const model::Document& want, int i) {
    PlaylistInfo info;
    ASSERT_TRUE(info.Load(path.c_str()));
    EXPECT_EQ(info.status, want.status) << "case " << i;
    EXPECT_EQ(info.declaredEntryCount, want.declared) << "case " << i;
    EXPECT_EQ(info.entries.size(), want.count) << "case " << i;
    EXPECT_EQ(info.knownSeconds, want.totals.known) << "case " << i;
    EXPECT_EQ(info.rawSeconds, want.totals.raw) << "case " << i;
    // The composer leaves its dash counter; without entries it does not run.
    if (want.status == model::StatusOk) {
        EXPECT_EQ(info.counter, want.tip.counter) << "case " << i;
    }
    EXPECT_EQ(Str(info.tipText), want.tip.text) << "case " << i;
    EXPECT_EQ(Str(TipTextForPath(path.c_str())), want.tip.text) << "case " << i;
    ExpectKeysAsTheModelReadsThem(path, std::get<model::Pls>(want.reading));
}

// Every case with every kernel.
void ExpectReaderMatchesTheModel(PlsGenerator& generate) {
    ScratchDir dir;
    for (int i = 0; i < 300; ++i) {
        const std::string bytes = generate.File();
        const auto path = Wide(dir.Write("case" + std::to_string(i) + ".pls", bytes));
        const model::Document want = model::Load(bytes, u"pls");
        testutil::ForEachKernel([&] { ExpectTheModels(path, want, i); });
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(PlsDifferential, BoundedReaderMatchesThePlainReading) {
    PlsGenerator generate(20240611);
    ExpectReaderMatchesTheModel(generate);
}

// The reader keeps only a compact form of the keys beyond the entries it may
// list; the last of repeated keys, continuations and comments must still
// decide there as they do for the plain reading.
TEST(PlsDifferential, BoundedReaderMatchesThePlainReadingThroughTheLineRules) {
    PlsGenerator generate(20261223, true);
    ExpectReaderMatchesTheModel(generate);
}

}  // namespace
