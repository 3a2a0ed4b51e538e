#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Entries in the order they were added, duplicates kept, with an index from
// each key to its entries in list order: finding, updating and removing by
// key cost about as much as the entries of that key, not of the whole list.
// KeyOf is a function object giving an entry's key as a string.
template <class Entry, class KeyOf>
class IndexedList {
public:
    IndexedList() = default;
    IndexedList(const IndexedList&) = delete;
    IndexedList& operator=(const IndexedList&) = delete;

    void append(Entry entry) {
        auto position = entries_.insert(entries_.end(), std::move(entry));
        index_[KeyOf()(*position)].push_back(position);
    }

    bool contains(const std::string& key) const { return index_.find(key) != index_.end(); }

    // The first entry of that key that match accepts; nullptr when none does.
    template <class Match>
    const Entry* findFirst(const std::string& key, Match match) const {
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        for (auto position : found->second)
            if (match(std::as_const(*position))) return &*position;
        return nullptr;
    }
    template <class Match>
    Entry* findFirst(const std::string& key, Match match) {
        return const_cast<Entry*>(std::as_const(*this).findFirst(key, match));
    }
    Entry* first(const std::string& key) {
        return findFirst(key, [](const Entry&) { return true; });
    }

    // Every entry of that key, in list order.
    std::vector<Entry> allOf(const std::string& key) const {
        std::vector<Entry> out;
        auto found = index_.find(key);
        if (found != index_.end())
            for (auto position : found->second) out.push_back(*position);
        return out;
    }

    // Removes the first entry of that key that match accepts; false when none does.
    template <class Match>
    bool removeFirst(const std::string& key, Match match) {
        auto found = index_.find(key);
        if (found == index_.end()) return false;
        auto& positions = found->second;
        auto hit = std::find_if(positions.begin(), positions.end(), [&](auto position) { return match(*position); });
        if (hit == positions.end()) return false;
        entries_.erase(*hit);
        positions.erase(hit);
        if (positions.empty()) index_.erase(found);
        return true;
    }
    bool removeFirst(const std::string& key) {
        return removeFirst(key, [](const Entry&) { return true; });
    }

    void removeAll(const std::string& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return;
        for (auto position : found->second) entries_.erase(position);
        index_.erase(found);
    }

    // In list order. Entries may be changed but not their keys.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

private:
    using Position = typename std::list<Entry>::iterator;
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::vector<Position>> index_;
};
