// A table from byte strings to byte strings where the last assignment of a
// key wins: the table behind ConfigFile. A playlist holds a few hundred
// thousand keys of which a reader asks for a few, so assigning is kept to
// sequential work (the bytes go into blocks that never move, the records into
// one array in file order) and the index over them is built in one pass at
// the first lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class KeyTable {
public:
    KeyTable() = default;
    // Records point into the blocks, so a table stays where it was built.
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;

    // Copies key and value in; a later assignment of the same key replaces
    // this one. Returns the copies, whose bytes live as long as the table.
    std::pair<std::string_view, std::string_view> Assign(std::string_view key, std::string_view value);
    // The value last assigned to the key, if any; its bytes live as long as
    // the table.
    std::optional<std::string_view> Find(std::string_view key) const;
    // Calls visit(key, value) once for every key, with its last value.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        Index();
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (!superseded_[i]) visit(records_[i].Key(), records_[i].Value());
    }
    // The number of distinct keys.
    std::size_t size() const {
        Index();
        return records_.size() - supersededCount_;
    }

private:
    // A key and its value, kept one after the other. Sixteen bytes, as a
    // playlist makes hundreds of thousands of them.
    struct Record {
        const char* bytes;
        std::uint32_t keyLength;
        std::uint32_t valueLength;
        std::string_view Key() const noexcept { return {bytes, keyLength}; }
        std::string_view Value() const noexcept { return {bytes + keyLength, valueLength}; }
    };

    const char* Keep(std::string_view key, std::string_view value);
    void Index() const;
    void Insert(std::size_t record, std::uint64_t hash) const;

    // The bytes of keys and values.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* room_ = nullptr;
    std::size_t roomLeft_ = 0;
    std::size_t nextBlockSize_ = 4096;
    // Every assignment in order; an index slot holds a record number plus
    // one in its low half (0 marks a free slot) and the hash's high half.
    std::vector<Record> records_;
    mutable std::vector<std::uint64_t> slots_;
    mutable std::vector<bool> superseded_;
    mutable std::size_t supersededCount_ = 0;
    mutable std::size_t indexed_ = 0;  // records the index was built over
};
