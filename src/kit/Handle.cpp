// Handle.cpp -- packing and unpacking of KitHandle fields.
#include "kit/Handle.h"

// Packs each field after masking it, so out-of-range values wrap instead of spilling into the next
// field. Example: type 8, check 3, slot 5 gives 0x20030005, and bit 31 stays clear.
KitHandle KitMakeHandle(int type, int check, int slot) {
  uint32_t v = (static_cast<uint32_t>(type & kKitHandleTypeMask) << 26) |
               (static_cast<uint32_t>(check & kKitHandleCheckMask) << kKitHandleSlotBits) |
               (static_cast<uint32_t>(slot) & 0xFFFFu);
  return static_cast<KitHandle>(v);
}
int KitHandleSlot(KitHandle h) { return static_cast<int>(static_cast<uint32_t>(h) & 0xFFFFu); }
int KitHandleCheck(KitHandle h) {
  return static_cast<int>((static_cast<uint32_t>(h) >> kKitHandleSlotBits) & kKitHandleCheckMask);
}
// Reads bits 26-30 only, so a negative handle such as -1 still yields type 31.
int KitHandleType(KitHandle h) {
  return static_cast<int>((static_cast<uint32_t>(h) >> 26) & kKitHandleTypeMask);
}
