// The places of a key-value line (its cut, delimiter and end marker): the
// line reader fed a line in pieces, cut at every place or two, finds what
// its single feed finds, and that is what the plain searches of the rules
// find on the line; the pieces' parts put together are the key and value
// texts; and the rule asked only where each marker first begins (as the
// quick path asks it) answers the same.
#include "playlist/key_value.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using keyvalue::Markers;
using keyvalue::Nowhere;
using keyvalue::Places;

const Markers MarkerSets[] = {
    {"=", "#", "EndConfigFile"}, {":", ";", ""}, {"==", "//", "End"}, {"=", "#", "="}, {"=", "", "End"}, {"", "#", ""},
};

const char* const Lines[] = {
    "key=value", "  key = value # comment", "#comment=x", "k#=v", "EndConfigFile", "a=b EndConfigFile",
    "a=b #EndConfigFile", "", "   ", " \t ", "k==v//c", "k=//=", "End==x", "k:v;c", "k;:v", "=", "#", "/", "a=#",
    "EndConfig", "xEndConfigFilex=1", "a=b==c", "a===b", "a/b//c", "a=/=/", "a=b/", "a==/", "Endd", "EnEnd",
    "k=v#EndConfigFile", "k:v EndConfigFile;", "a=b\r", "\xE9=\x80#\x81",
};

bool operator==(const Places& a, const Places& b) {
    return a.cut == b.cut && a.delimiter == b.delimiter && a.ends == b.ends;
}

std::string Describe(const Places& p) {
    const auto at = [](std::uint64_t v) { return v == Nowhere ? std::string("nowhere") : std::to_string(v); };
    return "cut " + at(p.cut) + ", delimiter " + at(p.delimiter) + (p.ends ? ", ends" : "");
}

// The rules searched on the line as they read: cut at the first comment
// marker, the delimiter and the end marker in what is left.
Places Searched(std::string_view line, const Markers& m) {
    const std::size_t comment = line.find(m.comment);
    const std::string_view cut = line.substr(0, comment);
    const std::size_t delimiter = cut.find(m.delimiter);
    return {comment == std::string_view::npos ? Nowhere : comment, delimiter == std::string_view::npos ? Nowhere : delimiter,
            !m.end.empty() && cut.find(m.end) != std::string_view::npos};
}

std::string Name(const Markers& m, std::string_view line) {
    return "markers \"" + m.delimiter + "\" \"" + m.comment + "\" \"" + m.end + "\", line \"" + std::string(line) + "\"";
}

TEST(KeyValueLine, TheSingleFeedFindsWhatTheRulesSearchFind) {
    for (const Markers& m : MarkerSets) {
        for (const std::string_view line : Lines) {
            const Places single = keyvalue::PlacesOf(line, m);
            const Places searched = Searched(line, m);
            // An empty cut is no cut, wherever it is said to stand.
            const bool sameCut = single.cut == searched.cut || (line.empty() && (single.cut == 0 || searched.cut == 0));
            EXPECT_TRUE(sameCut && single.delimiter == searched.delimiter && single.ends == searched.ends)
                << Name(m, line) << ": " << Describe(single) << ", searched " << Describe(searched);
        }
    }
}

TEST(KeyValueLine, TheRuleOnWhereEachMarkerFirstBeginsAnswersAsTheLine) {
    const auto first = [](std::string_view line, const std::string& marker) {
        const std::size_t at = line.find(marker);
        return at == std::string_view::npos ? Nowhere : at;
    };
    for (const Markers& m : MarkerSets) {
        for (const std::string_view line : Lines) {
            const Places single = keyvalue::PlacesOf(line, m);
            const Places fromFirst = keyvalue::PlacesOf(
                keyvalue::FirstMarkers{first(line, m.comment), first(line, m.delimiter), first(line, m.end)}, m);
            if (line.empty()) continue;  // an empty line has no markers to begin
            EXPECT_TRUE(fromFirst == single) << Name(m, line) << ": " << Describe(fromFirst) << ", the line " << Describe(single);
        }
    }
}

TEST(KeyValueLine, PiecesCutAtEveryPlaceFindWhatTheWholeLineFinds) {
    for (const Markers& m : MarkerSets) {
        for (const std::string_view line : Lines) {
            const Places single = keyvalue::PlacesOf(line, m);
            const std::size_t keyEnd = single.delimiter != Nowhere ? single.delimiter : single.cut != Nowhere ? single.cut : line.size();
            const std::size_t cutEnd = single.cut != Nowhere ? single.cut : line.size();
            const std::size_t valueFrom = single.delimiter != Nowhere ? single.delimiter + m.delimiter.size() : cutEnd;
            const std::string_view value = valueFrom < cutEnd ? line.substr(valueFrom, cutEnd - valueFrom) : std::string_view();
            for (std::size_t i = 0; i <= line.size(); ++i) {
                for (std::size_t j = i; j <= line.size(); ++j) {
                    keyvalue::LineReader reader(m);
                    std::string key, valueBytes;
                    bool delimiterSeen = false;
                    for (const auto& [from, to] : {std::pair{std::size_t{0}, i}, std::pair{i, j}, std::pair{j, line.size()}}) {
                        const std::string_view piece = line.substr(from, to - from);
                        // The bytes after the piece are the rest of the line.
                        reader.Feed(piece, line.size() - to);
                        const keyvalue::LineReader::Parts& parts = reader.LastPiece();
                        if (!delimiterSeen) key += piece.substr(0, parts.beforeDelimiter);
                        delimiterSeen = delimiterSeen || parts.delimiterHere;
                        if (parts.valueFrom < parts.uncut) valueBytes += piece.substr(parts.valueFrom, parts.uncut - parts.valueFrom);
                    }
                    const std::string where = Name(m, line) + ", cut at " + std::to_string(i) + " and " + std::to_string(j);
                    EXPECT_TRUE(reader.Found() == single) << where << ": " << Describe(reader.Found()) << ", whole " << Describe(single);
                    EXPECT_EQ(reader.Blank(), keyvalue::IsBlank(line)) << where;
                    EXPECT_EQ(delimiterSeen, single.delimiter != Nowhere) << where;
                    EXPECT_EQ(key, line.substr(0, keyEnd)) << where;
                    if (single.delimiter != Nowhere) {
                        EXPECT_EQ(valueBytes, value) << where;
                    }
                    if (HasFailure()) return;
                }
            }
        }
    }
}

}  // namespace
