#pragma once

#include "platform/KeyCompare.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/** The list's error: an index outside 0 to Count - 1. */
class EListError : public std::out_of_range {
public:
    EListError() : std::out_of_range("List index out of bounds") {}
};

/**
 * The one container of the system: an ordered list of (key, object) entries that owns its
 * objects when told so, finds a key without being sorted, and sorts itself by key.
 *
 * Every add appends; equal keys are kept. Find is the first entry, from index 0, whose key
 * equals under platform::compareKeys. So that a capture stays linear, the list keeps an index
 * from folded key to the first such entry once it has been asked often enough; the index is
 * only a shortcut and gives exactly what the scan would.
 */
template <class T>
class TSortableList {
public:
    explicit TSortableList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
    TSortableList(const TSortableList&) = delete;
    TSortableList& operator=(const TSortableList&) = delete;
    virtual ~TSortableList() { freeObjects(); }

    bool OwnsObjects() const noexcept { return FOwnsObjects; }
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(FItems.size()); }

    const std::string& Strings(std::int32_t index) const { return FItems[check(index)].key; }
    T* Objects(std::int32_t index) const { return FItems[check(index)].object.get(); }

    /**
     * Appends an entry that takes `object` over and returns its index; when the entry cannot
     * be appended, the object is freed before the error leaves. Only an owning list takes
     * objects over: another refuses with std::logic_error.
     */
    std::int32_t AddObject(std::string key, std::unique_ptr<T> object)
    {
        if (!FOwnsObjects)
            throw std::logic_error("A list that does not own its objects cannot take one over");
        FItems.push_back({std::move(key), Held(object.release(), Holder{FOwnsObjects})});
        return appended();
    }

    /** Appends an entry and returns its index; an owning list owns `object` once this returns. */
    std::int32_t AddObject(std::string key, T* object)
    {
        FItems.push_back({std::move(key), Held(nullptr, Holder{FOwnsObjects})});
        FItems.back().object.reset(object);
        return appended();
    }

    /** Room for `count` entries, so that adding up to that many moves none. */
    void Reserve(std::int32_t count)
    {
        if (count > 0)
            FItems.reserve(static_cast<std::size_t>(count));
    }

    /** The first entry whose key equals `key`, case ignored; -1 and false when none. */
    virtual bool Find(std::string_view key, std::int32_t& index) const
    {
        index = -1;
        if (!FIndexBuilt && ++FScansSinceChange > kScansBeforeIndex && FItems.size() > kSmallList) {
            // An index that cannot be built leaves the scan, which needs no memory.
            try {
                buildIndex();
            } catch (...) {
                FIndex.clear();
                FIndexBuilt = false;
            }
        }
        if (FIndexBuilt) {
            const auto it = FIndex.find(key);
            if (it == FIndex.end())
                return false;
            index = it->second;
            return true;
        }
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            if (platform::compareKeys(FItems[i].key, key) == 0) {
                index = static_cast<std::int32_t>(i);
                return true;
            }
        }
        return false;
    }

    /** Frees the entry's object when owning, then removes the entry. */
    virtual void Delete(std::int32_t index)
    {
        check(index);
        changed();
        FItems.erase(FItems.begin() + index);
    }

    /** Frees every object when owning, in index order, then removes all entries. */
    virtual void Clear()
    {
        changed();
        freeObjects();
        FItems.clear();
    }

    /** Frees the entry's present object when owning, then stores `object`. */
    virtual void PutObject(std::int32_t index, T* object)
    {
        auto& entry = FItems[check(index)];
        if (entry.object.get() != object)
            entry.object.reset(object);
    }

    /** Orders the entries by key, ascending, with the list's own quick sort (not stable). */
    virtual void Sort()
    {
        if (Count() < 2)
            return;
        changed();
        QuickSort(0, Count() - 1);
    }

    virtual int CompareItems(std::int32_t index1, std::int32_t index2) const
    {
        return platform::compareKeys(FItems[static_cast<std::size_t>(index1)].key,
                                     FItems[static_cast<std::size_t>(index2)].key);
    }

    /** Swaps two entries, key and object together. */
    void Exchange(std::int32_t index1, std::int32_t index2)
    {
        check(index1);
        check(index2);
        changed();
        std::swap(FItems[static_cast<std::size_t>(index1)], FItems[static_cast<std::size_t>(index2)]);
    }

private:
    // An owning list's entries free their objects; the others only point at them.
    struct Holder {
        bool owns = true;
        void operator()(T* object) const noexcept
        {
            if (owns)
                delete object;
        }
    };
    using Held = std::unique_ptr<T, Holder>;

    struct Entry {
        std::string key;
        Held object;
    };

    // The index compares keys as the scan does; looking a key up builds no folded copy.
    struct FoldHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return platform::hashFoldedKey(key); }
    };
    struct FoldEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept
        {
            return platform::compareKeys(a, b) == 0;
        }
    };

    static constexpr unsigned kScansBeforeIndex = 8;
    static constexpr std::size_t kSmallList = 16;

    std::size_t check(std::int32_t index) const
    {
        if (index < 0 || index >= Count())
            throw EListError();
        return static_cast<std::size_t>(index);
    }

    void changed() noexcept
    {
        FIndexBuilt = false;
        FIndex.clear();
        FScansSinceChange = 0;
    }

    // The objects go in index order, before any entry is removed.
    void freeObjects() noexcept
    {
        for (auto& e : FItems)
            e.object.reset();
    }

    // The entry just appended now holds its object, so nothing may throw past this point: an
    // index that cannot take the key is dropped and built again later.
    std::int32_t appended() noexcept
    {
        const auto index = Count() - 1;
        if (FIndexBuilt) {
            try {
                FIndex.try_emplace(FItems.back().key, index);
            } catch (...) {
                changed();
            }
        }
        return index;
    }

    void buildIndex() const
    {
        FIndex.clear();
        FIndex.reserve(FItems.size() * 2);
        for (std::size_t i = 0; i < FItems.size(); ++i)
            FIndex.try_emplace(FItems[i].key, static_cast<std::int32_t>(i));
        FIndexBuilt = true;
    }

    void QuickSort(std::int32_t L, std::int32_t R)
    {
        // P follows the pivot entry as it moves; no copy of its key is taken.
        std::int32_t I = L;
        std::int32_t J = R;
        std::int32_t P = L + (R - L) / 2;
        do {
            while (CompareItems(I, P) < 0)
                ++I;
            while (CompareItems(J, P) > 0)
                --J;
            if (I <= J) {
                std::swap(FItems[static_cast<std::size_t>(I)], FItems[static_cast<std::size_t>(J)]);
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J)
            QuickSort(L, J);
        if (I < R)
            QuickSort(I, R);
    }

    bool FOwnsObjects;
    std::vector<Entry> FItems;
    mutable std::unordered_map<std::string, std::int32_t, FoldHash, FoldEqual> FIndex;
    mutable bool FIndexBuilt = false;
    mutable unsigned FScansSinceChange = 0;
};
