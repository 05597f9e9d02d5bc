// Menu.cpp -- the window menu's items (the backends draw or script the choosing), the display
// modes and the opening of web pages.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/Kit.h"

extern char** environ;

// [SECTION] Window menu

static std::vector<KitMenuItem> sMenu;  // bar items and their lists, in the order added
static int sMenuVersion = 0;           // counts changes, so a drawn strip knows when to redraw

static KitMenuItem* FindItem(std::string_view text) {
  for (KitMenuItem& item : sMenu)
    if (item.text == text) return &item;
  return nullptr;
}

const std::vector<KitMenuItem>& KitMenuItems() { return sMenu; }
int KitMenuVersion() { return sMenuVersion; }

void KitResetMenu() {
  sMenu.clear();
  ++sMenuVersion;
}

void KitAddMenuItem(std::string_view sjisParent, std::string_view sjisText) {
  if (sjisText.empty() || FindItem(sjisText)) return;
  if (!sjisParent.empty()) {
    const KitMenuItem* parent = FindItem(sjisParent);
    if (!parent || !parent->parent.empty()) return;  // lists hang only from bar items
  }
  sMenu.push_back({std::string(sjisParent), std::string(sjisText), true});
  ++sMenuVersion;
}

void KitDeleteMenuItem(std::string_view sjisText) {
  const std::string text(sjisText);
  std::erase_if(sMenu, [&](const KitMenuItem& item) { return item.text == text || item.parent == text; });
  ++sMenuVersion;
}

void KitSetMenuItemEnabled(std::string_view sjisText, int enabled) {
  if (KitMenuItem* item = FindItem(sjisText); item && item->enabled != (enabled != 0)) {
    item->enabled = enabled != 0;
    ++sMenuVersion;
  }
}

int KitMenuHasItem(std::string_view sjisText) { return FindItem(sjisText) ? 1 : 0; }

int KitMenuItemEnabled(std::string_view sjisText) {
  const KitMenuItem* item = FindItem(sjisText);
  if (!item || !item->enabled) return 0;
  if (item->parent.empty()) return 1;
  const KitMenuItem* parent = FindItem(item->parent);
  return parent && parent->enabled ? 1 : 0;  // a grey bar item's list cannot be opened
}

int KitMenuItemSelected(std::string_view sjisText) {
  KitIsWindowActive();  // pumps the pending events
  std::vector<std::string>& picks = gKitInput.menuPicks;
  for (auto it = picks.begin(); it != picks.end(); ++it)
    if (*it == sjisText) {
      picks.erase(it);
      // A pick waits while the game is away; an item that has turned grey (or gone) since then
      // would act under whatever the game put up meanwhile, so the pick lapses.
      return KitMenuItemEnabled(sjisText);
    }
  return 0;
}

// [SECTION] Display modes

int KitGetDisplayMode(int index, KitDisplayMode* mode) {
  KitDisplayMode m{};
  if (index < 0 || KitActiveBackend().displayMode(index, &m) != 0) return -1;
  if (mode) *mode = m;
  return 0;
}

// [SECTION] Web pages

// Only a plain web address goes to the browser: a file, a program or an option never does.
static bool IsSafeWebAddress(std::string_view a) {
  const bool http = a.substr(0, 7) == "http://", https = a.substr(0, 8) == "https://";
  if (!http && !https) return false;
  if (a.size() <= (https ? 8u : 7u)) return false;
  for (char c : a) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

int KitOpenUrl(std::string_view address) {
  const std::string url = SjisToUtf8(address);
  if (!IsSafeWebAddress(url)) {
    std::fprintf(stderr, "tolv: not a web address, not opened: %s\n", url.c_str());
    return -1;
  }
  if (&KitActiveBackend() == &kKitHeadlessBackend) {
    std::fprintf(stderr, "tolv: web page %s\n", url.c_str());
    return 0;
  }
  // The browser is started by argument vector, never through a shell. Some openers stay until the
  // browser closes, so a thread of its own waits for the child and reaps it.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "tolv: cannot start xdg-open for %s\n", url.c_str());
    return -1;
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}
