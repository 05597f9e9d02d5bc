// Handle.h -- the table behind every KitHandle: slot in bits 0-15, a check number in bits 16-25
// renewed whenever a slot is reused, the object type in bits 26-30. Bit 31 stays 0, so a valid
// handle is never -1 (none). A handle whose type, slot or check number does not match is refused.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/Kit.h"

// Handle types; each kind of kit object uses its own.
enum KitHandleType : int {
  kKitHandleSoftImage = 1,
  kKitHandleGraph = 2,
  kKitHandleSound = 3,
  kKitHandleFile = 4,
  kKitHandleFind = 5,
  kKitHandleMovie = 6,
  kKitHandleStreamBuffer = 7,
  kKitHandleFont = 8,
};

inline constexpr int kKitHandleSlotBits = 16;
inline constexpr int kKitHandleCheckMask = 0x3FF;  // 10 bits
inline constexpr int kKitHandleTypeMask = 0x1F;    // 5 bits

KitHandle KitMakeHandle(int type, int check, int slot);
int KitHandleSlot(KitHandle h);
int KitHandleCheck(KitHandle h);
int KitHandleType(KitHandle h);

// Objects of one type T addressed by handles. Freed slots are reused lowest first, each time
// with a new check number, so a handle kept past Remove never reaches the slot's next object.
template <typename T>
class KitHandleTable {
 public:
  // type: 1-31; capacity: at most 65536 slots.
  explicit KitHandleTable(int type, int capacity = 65536) : type_(type), capacity_(capacity) {}

  // Stores object; its handle, or -1 when the table is full.
  KitHandle Add(T object) {
    size_t slot = 0;
    while (slot < entries_.size() && entries_[slot].object) ++slot;
    if (slot == entries_.size()) {
      if (static_cast<int>(slot) >= capacity_) return -1;
      entries_.push_back({});
    }
    Entry& e = entries_[slot];
    e.check = (e.check + 1) & kKitHandleCheckMask;
    e.object.emplace(std::move(object));
    ++count_;
    return KitMakeHandle(type_, e.check, static_cast<int>(slot));
  }
  // The object, or nullptr for -1, a stale handle or a handle of another type.
  T* Get(KitHandle h) {
    Entry* e = Find(h);
    return e ? &*e->object : nullptr;
  }
  // Deletes the object; false when the handle is refused.
  bool Remove(KitHandle h) {
    Entry* e = Find(h);
    if (!e) return false;
    e->object.reset();
    --count_;
    return true;
  }
  // Deletes every object (their handles all become stale).
  void Clear() {
    for (Entry& e : entries_) e.object.reset();
    count_ = 0;
  }
  int Count() const { return count_; }
  // Calls fn(handle, object&) for every live object, lowest slot first.
  template <typename Fn>
  void ForEach(Fn fn) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].object)
        fn(KitMakeHandle(type_, entries_[i].check, static_cast<int>(i)), *entries_[i].object);
  }

 private:
  struct Entry {
    int check = 0;  // check number of the current (or last) object in this slot
    std::optional<T> object;
  };
  Entry* Find(KitHandle h) {
    if (h < 0 || KitHandleType(h) != type_) return nullptr;
    size_t slot = static_cast<size_t>(KitHandleSlot(h));
    if (slot >= entries_.size()) return nullptr;
    Entry& e = entries_[slot];
    if (!e.object || e.check != KitHandleCheck(h)) return nullptr;
    return &e;
  }
  int type_;
  int capacity_;
  int count_ = 0;
  std::vector<Entry> entries_;
};
