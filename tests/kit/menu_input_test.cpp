// The kit's window menu (items, lists, grey items, scripted choices), its text inputs (byte limit,
// characters without a Shift-JIS form, keys) and the web addresses it lets through.
#include <gtest/gtest.h>

#include "../fixtures/KitTestEnv.h"
#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "kit/KitKeyInput.h"

namespace {

class KitMenuInput : public KitTestEnv {
 protected:
  void SetUp() override {
    KitTestEnv::SetUp();
    ASSERT_TRUE(KitHeadlessSetInput("", nullptr));
    ASSERT_EQ(KitInit(), 0);
    KitResetMenu();
    KitInitKeyInput();
  }
  void TearDown() override {
    KitResetMenu();
    KitInitKeyInput();
    KitEnd();
    KitTestEnv::TearDown();
  }
  // Feeds input events at the current frame and presents once so they are due.
  static void Events(const std::string& lines) {
    std::string text;
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      text += std::to_string(KitHeadlessFrame()) + " " + lines.substr(start, end - start) + "\n";
      start = end + 1;
    }
    std::string error;
    ASSERT_TRUE(KitHeadlessSetInput(text, &error)) << error;
    KitIsWindowActive();  // pumps
  }
};

std::string S(const char* utf8) { return Utf8ToSjis(utf8); }

TEST_F(KitMenuInput, MenuItemsListsAndChoices) {
  KitAddMenuItem("", S("終了"));
  KitAddMenuItem("", S("設定"));
  KitAddMenuItem(S("終了"), S("ゲーム終了"));
  KitAddMenuItem(S("ゲーム終了"), S("深すぎ"));  // lists hang only from the bar
  KitAddMenuItem(S("ない"), S("親なし"));
  KitAddMenuItem("", S("設定"));  // texts are unique
  std::string order;
  for (const KitMenuItem& m : KitMenuItems()) order += SjisToUtf8(m.parent) + ">" + SjisToUtf8(m.text) + ";";
  EXPECT_EQ(order, ">終了;>設定;終了>ゲーム終了;");

  struct Case {
    const char* item;
    bool greyBar;    // "終了" grey before the choice
    bool greyLater;  // "終了" turns grey after the choice, before the game takes it
    bool chosen;
  } cases[] = {{"ゲーム終了", false, false, true}, {"ゲーム終了", true, false, false},
               {"設定", true, false, true},        {"ない", false, false, false},
               {"ゲーム終了", false, true, false}, {"終了", false, true, false}};
  for (const Case& c : cases) {
    KitSetMenuItemEnabled(S("終了"), c.greyBar ? 0 : 1);
    Events(std::string("menu ") + c.item);
    if (c.greyLater) KitSetMenuItemEnabled(S("終了"), 0);
    EXPECT_EQ(KitMenuItemSelected(S(c.item)), c.chosen ? 1 : 0) << c.item << " grey " << c.greyBar;
    EXPECT_EQ(KitMenuItemSelected(S(c.item)), 0) << "a choice is taken once";
  }
  KitDeleteMenuItem(S("終了"));
  EXPECT_FALSE(KitMenuHasItem(S("ゲーム終了"))) << "its list goes with it";
  EXPECT_TRUE(KitMenuHasItem(S("設定")));
}

TEST_F(KitMenuInput, TypedText) {
  struct Case {
    int limit;
    const char* events;  // "text" and "key" events, one a line
    int state;
    const char* text;    // UTF-8
  } cases[] = {
      {12, "text abc", 0, "abc"},
      {12, "text あいうえおかきく", 0, "あいうえおか"},  // 12 bytes at most
      {5, "text ab\ntext あい", 0, "abあ"},                // "い" would pass the limit: refused whole
      {12, "text a😀b€", 0, "ab"},                         // no Shift-JIS form: dropped
      {12, "text aあ\nkey backspace", 0, "a"},             // BackSpace takes both bytes
      {12, "key backspace\ntext x", 0, "x"},
      {12, "text ok\nkey enter\ntext more", 1, "ok"},     // ended: typing stops
      {12, "text no\nkey esc", 2, "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    KitHandle in = KitMakeKeyInput(c.limit, 1);
    ASSERT_NE(in, -1);
    ASSERT_EQ(KitSetActiveKeyInput(in), 0);
    Events(c.events);
    EXPECT_EQ(KitCheckKeyInput(in), c.state);
    std::string text;
    ASSERT_EQ(KitGetKeyInputString(in, &text), 0);
    EXPECT_EQ(SjisToUtf8(text), c.text);
    KitDeleteKeyInput(in);
    // The keys were released for the next case.
    Events("keyup enter\nkeyup esc\nkeyup backspace");
  }
}

TEST_F(KitMenuInput, InputHandles) {
  KitHandle a = KitMakeKeyInput(12, 0);
  KitHandle b = KitMakeKeyInput(12, 1);
  ASSERT_EQ(KitSetActiveKeyInput(a), 0);
  Events("text x\nkey esc");  // Esc not allowed: nothing ends
  EXPECT_EQ(KitCheckKeyInput(a), 0);
  EXPECT_EQ(KitCheckKeyInput(b), 0);
  std::string t;
  KitGetKeyInputString(b, &t);
  EXPECT_EQ(t, "") << "only the active input receives";
  KitInitKeyInput();
  EXPECT_EQ(KitCheckKeyInput(a), -1);
  EXPECT_EQ(KitCheckKeyInput(b), -1);
  EXPECT_EQ(KitGetKeyInputString(a, &t), -1);
  EXPECT_EQ(KitSetActiveKeyInput(a), -1);
  EXPECT_FALSE(KitKeyInputWanted());
  EXPECT_EQ(KitMakeKeyInput(0, 1), -1);
}

TEST_F(KitMenuInput, OnlyPlainWebAddressesOpen) {
  struct Case {
    const char* address;
    int result;
  } cases[] = {
      {"http://example.com/", 0},     {"https://example.com/a?b=c&d", 0},
      {"http:", -1},                  {"https://", -1},
      {"file:///etc/passwd", -1},     {"-help", -1},
      {"javascript:alert(1)", -1},    {"http://a b", -1},
      {"http://a\tb", -1},            {"http://a\nb", -1},
      {"HTTP://EXAMPLE.COM", -1},     {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(KitOpenUrl(c.address), c.result) << c.address;
}

}  // namespace
