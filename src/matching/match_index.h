// The data of a match run: table 1's records, the key indexes over them, the
// lookup of table-2 keys and the result rows. Sized for sheets of a million
// rows: texts live in one pool, indexes are hash tables over it, and a result
// row is a code and a record number rather than a list of strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::matching {

// Table 1's records. Record r holds its number r and one text per entry of
// the table-1 column list; element 0 is the number, element p + 1 the value
// at place p (element 1 the first key, element 2 the second key or "Null").
class MatchRecords {
  public:
    void clear();
    // Starts the next record and gives its number.
    size_t beginRecord();
    // Appends one text to the record begun last.
    void append(std::string_view text);

    size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    // The texts of record r after its number: value(r, p) is element p + 1.
    size_t width(size_t r) const;
    std::string_view value(size_t r, size_t place) const;
    // The whole record as the application state shows it: its number, then
    // its texts.
    std::vector<std::string> record(size_t r) const;

  private:
    std::string bytes_;
    std::vector<uint64_t> ends_;    // end offset of every text
    std::vector<uint64_t> starts_;  // index into ends_ of each record's first text
};

// A key index: every key text mapped to the ascending list of the record
// numbers that carry it. Keys are numbered in order of first sight.
class KeyIndex {
  public:
    static constexpr uint32_t npos = UINT32_MAX;

    void clear();
    // Builds the index over the texts at `place` of every record. `step` is
    // called after each record is entered (the run's check point).
    template <class Step>
    void build(const MatchRecords& records, size_t place, Step&& step) {
        clear();
        reserve(records.size());
        for (size_t r = 0; r < records.size(); ++r) {
            add(records.value(r, place), r);
            step();
        }
        finish();
    }

    size_t size() const { return keyCount_; }
    bool empty() const { return keyCount_ == 0; }
    // The number of a key, or npos.
    uint32_t find(std::string_view key) const;
    // The record numbers under key number k, ascending.
    const uint32_t* begin(uint32_t k) const { return records_.data() + listStart_[k]; }
    const uint32_t* end(uint32_t k) const { return records_.data() + listStart_[k + 1]; }
    size_t count(uint32_t k) const { return listStart_[k + 1] - listStart_[k]; }
    std::string_view keyText(uint32_t k) const { return keys_[k]; }
    // The key number of record r.
    uint32_t keyOf(size_t r) const { return keyOfRecord_[r]; }
    // The record lists by key text (tests and diagnostics).
    std::vector<size_t> list(std::string_view key) const;

  private:
    void reserve(size_t records);
    void add(std::string_view key, size_t record);
    void finish();
    void grow();

    std::vector<std::string_view> keys_;    // by key number; views into the records
    std::vector<uint32_t> slots_;           // open addressing: key number + 1, 0 free
    std::vector<uint64_t> hashes_;          // by key number
    std::vector<uint32_t> keyOfRecord_;     // by record number
    std::vector<uint64_t> listStart_;       // by key number, one more at the end
    std::vector<uint32_t> records_;         // the lists, one after another
    size_t keyCount_ = 0;
};

// How one table-2 row was resolved.
enum class Outcome : uint8_t {
    NotFound,         // "Error:未找到！"
    Found,            // one record, by the first key
    FoundBySecond,    // one record, through the second key (also an error row)
    Duplicated,       // "Error:有重复！"
    SecondNotFound,   // "Error:第二字段未找到！"
    SecondDuplicated  // "Error:第二字段仍有重复！"
};

// The error text an outcome writes into every appended cell ("" when found).
std::string_view outcomeText(Outcome outcome);

// The result rows: per table-2 data row, the texts to append (one per append
// field) and then one per equality-check pair.
class MatchResults {
  public:
    void clear();
    void reset(const MatchRecords* records, std::vector<size_t> appendPlaces, size_t pairs);
    void add(Outcome outcome, uint32_t record, const std::vector<bool>& checks);

    size_t size() const { return outcomes_.size(); }
    bool empty() const { return outcomes_.empty(); }
    size_t width() const { return appendPlaces_.size() + pairs_; }
    Outcome outcome(size_t i) const { return outcomes_[i]; }
    // Text j of result row i: an appended value or error text, then "√",
    // "×" or " " per pair.
    std::string_view text(size_t i, size_t j) const;
    std::vector<std::string> row(size_t i) const;

  private:
    const MatchRecords* records_ = nullptr;
    std::vector<size_t> appendPlaces_;
    size_t pairs_ = 0;
    std::vector<Outcome> outcomes_;
    std::vector<uint32_t> record_;
    std::vector<bool> checks_;  // pairs_ per row
};

// The lookup of one table-2 row against table 1's indexes.
class KeyLookup {
  public:
    // `second` is null when no second match field is used.
    KeyLookup(const KeyIndex& first, const KeyIndex* second);
    struct Hit {
        Outcome outcome;
        uint32_t record = 0;
    };
    // `key2` is asked for only when the first key is ambiguous and a second
    // index exists.
    template <class Key2>
    Hit find(std::string_view key, Key2&& key2) const {
        uint32_t k = first_.find(key);
        if (k == KeyIndex::npos) return {Outcome::NotFound};
        if (first_.count(k) == 1) return {Outcome::Found, *first_.begin(k)};
        if (!second_) return {Outcome::Duplicated};
        return bySecond(k, key2());
    }

  private:
    Hit bySecond(uint32_t firstKey, std::string_view key2) const;
    void buildPairs() const;

    const KeyIndex& first_;
    const KeyIndex* second_;
    // Per (first key, second key) of records whose first key is ambiguous:
    // how many records carry both and the first of them. Built on first use.
    struct PairCount {
        uint64_t pair;
        uint32_t count;
        uint32_t record;
    };
    mutable bool pairsBuilt_ = false;
    mutable std::vector<PairCount> pairTable_;  // open addressing, pair == ~0 free
};

}  // namespace tv::matching
