/*
 * Keeps table records as flat text, indexes them by key and turns lookups into result cells.
 * Records are appended first; an index is then reserved, given one key per record in record order
 * and finished, after which keys can be looked up. Where a first key stands for several records,
 * KeyLookup counts pairs of first and second key to pick one. MatchResults stores outcomes and
 * record numbers and fetches texts from the records on demand, so the records must outlive it
 * unchanged.
 */
#include "matching/match_index.h"

#include <functional>

namespace tv::matching {

// --- MatchRecords ---

void MatchRecords::clear() {
    bytes_.clear();
    ends_.clear();
    starts_.clear();
}

size_t MatchRecords::beginRecord() {
    // Stores where the record's values begin in ends_; the values appended next belong to it.
    starts_.push_back(ends_.size());
    return starts_.size() - 1;
}

void MatchRecords::append(std::string_view text) {
    // May move the buffer, which invalidates views that value() handed out earlier.
    bytes_.append(text);
    ends_.push_back(bytes_.size());
}

size_t MatchRecords::width(size_t r) const {
    // The last record has no successor and runs to the end of the values.
    const size_t next = r + 1 < starts_.size() ? starts_[r + 1] : ends_.size();
    return next - starts_[r];
}

std::string_view MatchRecords::value(size_t r, size_t place) const {
    // For records ("ab", "c") and ("de"), bytes_ is "abcde", ends_ {2, 3, 5} and starts_ {0, 2};
    // value(1, 0) takes i = 2 and cuts bytes 3 to 5. A place must be below width(r), or it reaches
    // into the next record.
    const size_t i = starts_[r] + place;
    const uint64_t b = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(b, ends_[i] - b);
}

std::vector<std::string> MatchRecords::record(size_t r) const {
    std::vector<std::string> out{std::to_string(r)};
    for (size_t p = 0; p < width(r); ++p) out.emplace_back(value(r, p));
    return out;
}

// --- KeyIndex ---

namespace {

uint64_t hashText(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

void KeyIndex::clear() {
    keys_.clear();
    slots_.clear();
    hashes_.clear();
    keyOfRecord_.clear();
    listStart_.clear();
    records_.clear();
    keyCount_ = 0;
}

// Must precede the first add() after clear(), because grow() doubles the table and cannot start
// from an empty one. The capacity is a power of two, so a mask can replace the remainder: 10
// records give 32 slots.
void KeyIndex::reserve(size_t records) {
    size_t cap = 16;
    while (cap < records * 2) cap <<= 1;
    slots_.assign(cap, 0);
    keyOfRecord_.reserve(records);
}

void KeyIndex::grow() {
    std::vector<uint32_t> bigger(slots_.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    for (uint32_t k = 0; k < keys_.size(); ++k) {
        // The stored hashes spare rehashing the texts, and keys keep their numbers.
        size_t i = hashes_[k] & mask;
        while (bigger[i] != 0) i = (i + 1) & mask;
        bigger[i] = k + 1;
    }
    slots_.swap(bigger);
}

void KeyIndex::add(std::string_view key, size_t record) {
    // At least half of the slots stay empty, so each probe ends at a free one.
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    const uint64_t h = hashText(key);
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    for (;;) {
        const uint32_t s = slots_[i];
        if (s == 0) break;
        // The hash rejects most other keys cheaply; the text comparison settles equal hashes.
        if (hashes_[s - 1] == h && keys_[s - 1] == key) {
            keyOfRecord_.push_back(s - 1);
            return;
        }
        i = (i + 1) & mask;
    }
    const auto k = static_cast<uint32_t>(keys_.size());
    // Slots hold the key number plus one, leaving 0 to mean empty.
    slots_[i] = k + 1;
    keys_.push_back(key);
    hashes_.push_back(h);
    keyOfRecord_.push_back(k);
    (void)record;  // records are entered in order: record == keyOfRecord_.size() - 1
}

void KeyIndex::finish() {
    keyCount_ = keys_.size();
    // Counting sort of the record numbers by key keeps each list ascending.
    listStart_.assign(keyCount_ + 1, 0);
    // For keyOfRecord_ {0, 1, 0} the counts {0, 2, 1} sum up to the starts {0, 2, 3}, and records_
    // becomes {0, 2, 1}: key 0 owns records 0 and 2, key 1 owns record 1.
    for (uint32_t k : keyOfRecord_) ++listStart_[k + 1];
    for (size_t k = 0; k < keyCount_; ++k) listStart_[k + 1] += listStart_[k];
    records_.resize(keyOfRecord_.size());
    // A separate set of cursors, because listStart_ must survive as the list boundaries.
    std::vector<uint64_t> next(listStart_.begin(), listStart_.end() - 1);
    for (size_t r = 0; r < keyOfRecord_.size(); ++r)
        records_[next[keyOfRecord_[r]]++] = static_cast<uint32_t>(r);
}

uint32_t KeyIndex::find(std::string_view key) const {
    if (slots_.empty()) return npos;
    const uint64_t h = hashText(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const uint32_t s = slots_[i];
        if (s == 0) return npos;
        if (hashes_[s - 1] == h && keys_[s - 1] == key) return s - 1;
    }
}

std::vector<size_t> KeyIndex::list(std::string_view key) const {
    const uint32_t k = find(key);
    if (k == npos) return {};
    // Needs finish() to have run, since that lays out the lists.
    return std::vector<size_t>(begin(k), end(k));
}

// --- results ---

std::string_view outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::NotFound: return "Error:未找到！";
        case Outcome::Duplicated: return "Error:有重复！";
        case Outcome::SecondNotFound: return "Error:第二字段未找到！";
        case Outcome::SecondDuplicated: return "Error:第二字段仍有重复！";
        case Outcome::Found:
        case Outcome::FoundBySecond: break;
    }
    return {};
}

void MatchResults::clear() {
    outcomes_.clear();
    record_.clear();
    checks_.clear();
}

void MatchResults::reset(const MatchRecords* records, std::vector<size_t> appendPlaces,
                         size_t pairs) {
    clear();
    records_ = records;
    appendPlaces_ = std::move(appendPlaces);
    pairs_ = pairs;
}

void MatchResults::add(Outcome outcome, uint32_t record, const std::vector<bool>& checks) {
    outcomes_.push_back(outcome);
    record_.push_back(record);
    // Each row adds exactly pairs_ flags, padding with false, so that text() can address them by
    // multiplication.
    for (size_t m = 0; m < pairs_; ++m) checks_.push_back(m < checks.size() && checks[m]);
}

std::string_view MatchResults::text(size_t i, size_t j) const {
    const Outcome o = outcomes_[i];
    const bool found = o == Outcome::Found || o == Outcome::FoundBySecond;
    // Columns up to appendPlaces_.size() are appended values, the rest are checks. With 3 append
    // columns and 2 pairs, text(1, 4) reads checks_[1 * 2 + 1].
    if (j < appendPlaces_.size())
        return found ? records_->value(record_[i], appendPlaces_[j]) : outcomeText(o);
    if (!found) return " ";
    return checks_[i * pairs_ + (j - appendPlaces_.size())] ? "√" : "×";
}

std::vector<std::string> MatchResults::row(size_t i) const {
    std::vector<std::string> out;
    for (size_t j = 0; j < width(); ++j) out.emplace_back(text(i, j));
    return out;
}

// --- lookup ---

KeyLookup::KeyLookup(const KeyIndex& first, const KeyIndex* second)
    : first_(first), second_(second) {}

namespace {

uint64_t mixPair(uint64_t pair) {
    // The low bits of a pair come from the second key alone, so one second key under many first
    // keys would crowd the same slots. Mixing brings the first key into the bits that the mask
    // keeps.
    pair ^= pair >> 33;
    pair *= 0xff51afd7ed558ccdULL;
    pair ^= pair >> 33;
    return pair;
}

}  // namespace

void KeyLookup::buildPairs() const {
    // Built on first need from a const method, so that first call must not run on two threads at
    // once.
    pairsBuilt_ = true;
    // Only records under an ambiguous first key are ever asked for.
    size_t n = 0;
    for (uint32_t k = 0; k < first_.size(); ++k)
        if (first_.count(k) > 1) n += first_.count(k);
    size_t cap = 16;
    while (cap < n * 2) cap <<= 1;
    // All ones marks a free slot; a real pair would need both key numbers at 0xFFFFFFFF.
    pairTable_.assign(cap, PairCount{~uint64_t(0), 0, 0});
    const size_t mask = cap - 1;
    for (uint32_t k = 0; k < first_.size(); ++k) {
        if (first_.count(k) < 2) continue;
        for (const uint32_t* r = first_.begin(k); r != first_.end(k); ++r) {
            const uint64_t pair = (uint64_t(k) << 32) | second_->keyOf(*r);
            size_t i = mixPair(pair) & mask;
            while (pairTable_[i].pair != ~uint64_t(0) && pairTable_[i].pair != pair)
                i = (i + 1) & mask;
            PairCount& e = pairTable_[i];
            // The first record of a pair is kept and later ones just raise the count, so the
            // record is meaningful when the count is 1.
            if (e.pair != pair) e = PairCount{pair, 0, *r};
            ++e.count;
        }
    }
}

KeyLookup::Hit KeyLookup::bySecond(uint32_t firstKey, std::string_view key2) const {
    const uint32_t k2 = second_->find(key2);
    if (k2 == KeyIndex::npos) return {Outcome::SecondNotFound};
    // Delayed until a second key is known to exist, so runs without such a case never pay for the
    // table.
    if (!pairsBuilt_) buildPairs();
    const uint64_t pair = (uint64_t(firstKey) << 32) | k2;
    const size_t mask = pairTable_.size() - 1;
    for (size_t i = mixPair(pair) & mask;; i = (i + 1) & mask) {
        const PairCount& e = pairTable_[i];
        // The second key exists, but not together with this first key.
        if (e.pair == ~uint64_t(0)) return {Outcome::SecondNotFound};
        // If first key A has records 0 and 3 with second keys x and y, A with x gives record 0.
        // Were both x, the count would be 2 and the answer SecondDuplicated.
        if (e.pair == pair)
            return e.count == 1 ? Hit{Outcome::FoundBySecond, e.record}
                                : Hit{Outcome::SecondDuplicated};
    }
}

}  // namespace tv::matching
