#include <gtest/gtest.h>

#include <string>

#include "kit/Handle.h"

TEST(KitHandleTable, ReusedSlotRefusesStaleHandle) {
  KitHandleTable<std::string> table(kKitHandleGraph);
  KitHandle a = table.Add("a");
  KitHandle b = table.Add("b");
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  EXPECT_EQ(KitHandleType(a), kKitHandleGraph);
  EXPECT_EQ(KitHandleSlot(a), 0);
  EXPECT_EQ(KitHandleSlot(b), 1);

  ASSERT_TRUE(table.Remove(a));
  EXPECT_EQ(table.Get(a), nullptr);
  EXPECT_FALSE(table.Remove(a));  // a second delete is refused, not a double free

  KitHandle c = table.Add("c");  // takes slot 0 again
  EXPECT_EQ(KitHandleSlot(c), 0);
  EXPECT_NE(c, a);
  EXPECT_EQ(table.Get(a), nullptr) << "the old handle must not reach the slot's new object";
  ASSERT_NE(table.Get(c), nullptr);
  EXPECT_EQ(*table.Get(c), "c");
  EXPECT_EQ(*table.Get(b), "b");

  // Every reuse of one slot, up to the check number's wrap, gives a handle no earlier one equals.
  KitHandle last = c;
  for (int i = 0; i < 1022; ++i) {
    table.Remove(last);
    KitHandle next = table.Add("x");
    EXPECT_EQ(table.Get(last), nullptr);
    EXPECT_NE(next, last);
    last = next;
  }
  EXPECT_EQ(table.Count(), 2);
}

TEST(KitHandleTable, RefusesForeignAndMalformedHandles) {
  KitHandleTable<int> graphs(kKitHandleGraph);
  KitHandleTable<int> sounds(kKitHandleSound);
  KitHandle g = graphs.Add(7);
  KitHandle s = sounds.Add(9);
  ASSERT_GE(g, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(KitHandleSlot(g), KitHandleSlot(s));
  const KitHandle bad[] = {
      -1,                                                   // none
      s,                                                    // another type, same slot and check
      KitMakeHandle(kKitHandleGraph, KitHandleCheck(g), 5),  // slot never used
      KitMakeHandle(kKitHandleGraph, KitHandleCheck(g) + 1, 0),  // wrong check number
      static_cast<KitHandle>(0x80000000u | static_cast<uint32_t>(g)),  // negative
  };
  for (KitHandle h : bad) EXPECT_EQ(graphs.Get(h), nullptr) << std::hex << h;
  EXPECT_EQ(*graphs.Get(g), 7);
}

TEST(KitHandleTable, FullTableGivesNone) {
  KitHandleTable<int> table(kKitHandleSound, 3);
  for (int i = 0; i < 3; ++i) EXPECT_NE(table.Add(i), -1);
  EXPECT_EQ(table.Add(3), -1);
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_NE(table.Add(4), -1);
}
