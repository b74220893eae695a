// Menus as our own data: bars and popups of string items, separators and
// popups, built from templates or at run time, changed by position or by
// command id, with check and gray states the backend shows. Every change of
// a window's menu tells the backend, so a shown bar follows the model.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/desktop/core.h"

namespace desk {
namespace {

// Menus are heap objects registered in one shared set, and handles given by callers are looked up
// there before they are read, so a destroyed one is refused instead of followed. A menu owns the
// popups hung on its items and frees them with itself. Lookups yield a menu and an index, which
// the editing calls use to change the item. They then report through MenuNotifyChanged, which
// climbs from the changed menu to its bar and tells the backend about that bar's window.
std::set<MenuObj*>& LiveMenus() {
  static std::set<MenuObj*> menus;
  return menus;
}

// Compares the pointer value only and never reads through it, so a dangling handle may be passed.
// If a new menu is given the same address, the old handle counts as live again.
bool Live(MenuObj* m) { return m && LiveMenus().count(m) != 0; }

MenuObj* NewMenu(bool popup) {
  auto* m = new MenuObj();
  m->isPopup = popup;
  LiveMenus().insert(m);
  return m;
}

// The bar a menu belongs to (walking up from a popup), for notifying the backend.
MenuObj* RootOf(MenuObj* m) {
  // Menus keep no link to their parent, so each step scans the items of the whole live set. The
  // limit of 64 steps ends the climb even if popups contain each other in a ring.
  for (int guard = 0; guard < 64; ++guard) {
    MenuObj* parent = nullptr;
    for (MenuObj* o : LiveMenus())
      for (MenuItem& it : o->items)
        if (it.popup == m) parent = o;
    if (!parent) return m;
    m = parent;
  }
  return m;
}

// A null menu means not found. The index holds only until that menu's items change.
struct Found {
  MenuObj* menu = nullptr;
  int index = -1;
};

// Depth first in item order, and the first match wins: with a popup holding ids 1 and 2 followed
// by a plain item 2, id 2 gives the one inside the popup. Popup items are never matched by id.
Found FindById(MenuObj* m, uint32_t id) {
  for (size_t i = 0; i < m->items.size(); ++i) {
    MenuItem& it = m->items[i];
    if (!it.popup && it.id == id) return Found{m, static_cast<int>(i)};
    if (it.popup) {
      Found f = FindById(it.popup, id);
      if (f.menu) return f;
    }
  }
  return Found{};
}

// By position only m's own items are reachable, popups included. By id the result may lie in a
// nested popup, so callers must edit the returned menu and not m.
Found Find(MenuObj* m, uint32_t item, uint32_t flags) {
  if (!Live(m)) return Found{};
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return Found{};
    return Found{m, static_cast<int>(item)};
  }
  return FindById(m, item);
}

bool InsertItem(MenuObj* m, uint32_t position, uint32_t flags, MenuItem item) {
  if (!Live(m)) return false;
  size_t at = m->items.size();
  if (flags & MF_BYPOSITION) {
    // A position past the end appends: with 3 items, position 7 leaves at on 3.
    if (position != 0xFFFFFFFFu && position < m->items.size()) at = position;
  } else {
    Found f = FindById(m, position);
    if (!f.menu) return false;
    // The new item goes in front of the one found, in whichever popup holds that one.
    f.menu->items.insert(f.menu->items.begin() + f.index, std::move(item));
    MenuNotifyChanged(m);
    return true;
  }
  m->items.insert(m->items.begin() + static_cast<long>(at), std::move(item));
  MenuNotifyChanged(m);
  return true;
}

MenuItem MakeItem(uint32_t flags, uintptr_t id, const char* text) {
  MenuItem it;
  // Only appearance and state bits are stored. Whether an item is a popup is told by its popup
  // pointer, so GetMenuState has to add MF_POPUP itself.
  it.flags = flags & (MF_SEPARATOR | MF_CHECKED | MF_RADIOCHECK | MF_GRAYED | MF_DISABLED);
  it.id = static_cast<uint32_t>(id);
  if (!(flags & MF_SEPARATOR)) it.text = text ? text : "";
  return it;
}

}  // namespace

// The live check also ends the recursion at a popup that is already gone, for instance one hung on
// two items of the same menu.
void FreeMenu(MenuObj* m) {
  if (!Live(m)) return;
  for (MenuItem& it : m->items)
    if (it.popup) FreeMenu(it.popup);
  LiveMenus().erase(m);
  delete m;
}

void FreeAllMenus() {
  // Popups are in the set too, so a flat pass reaches them. FreeMenu would erase from the set
  // while this loop walks it.
  for (MenuObj* m : LiveMenus()) delete m;
  LiveMenus().clear();
}

void MenuNotifyChanged(MenuObj* m) {
  if (!IsInitialised()) return;
  // Only the root knows its window, set by SetMenu. Changes to a menu that is not attached to a
  // window therefore notify nobody.
  MenuObj* root = RootOf(m);
  if (root && root->window && IsLiveWindow(root->window) && State().ops.menuChanged)
    State().ops.menuChanged(root->window);
}

// Reads one level of a template: items up to and including the one marked
// MF_END; a popup's own items follow it directly.
static int ParseLevel(const MenuTemplateItem* items, int count, int i, MenuObj* into, int depth) {
  // Returns the index after the last item read, where the level above goes on. For File (popup),
  // Open, Exit (end), Help (end), the inner level reads items 1 and 2 and returns 3, so Help lands
  // next to File.
  while (i < count) {
    const MenuTemplateItem& t = items[i++];
    if (t.flags & MF_POPUP) {
      MenuObj* p = NewMenu(true);
      if (depth < 16) i = ParseLevel(items, count, i, p, depth + 1);
      MenuItem it = MakeItem(t.flags, 0, t.text);
      it.popup = p;
      into->items.push_back(std::move(it));
    } else {
      into->items.push_back(MakeItem(t.flags, static_cast<uintptr_t>(t.id), t.text));
    }
    // Tested after a popup's own items are read, so a popup marked MF_END closes its level only
    // once it is filled.
    if (t.flags & MF_END) return i;
  }
  return i;
}

MenuObj* CopyMenuTemplate(const MenuTemplateItem* items, int count) {
  MenuObj* bar = NewMenu(false);
  ParseLevel(items, count, 0, bar, 0);
  return bar;
}

Menu LoadMenu(Instance, int id) {
  const std::vector<MenuTemplateItem>* t = FindMenuTemplate(id);
  if (!t) return nullptr;
  return CopyMenuTemplate(t->data(), static_cast<int>(t->size()));
}

Menu CreateMenu() { return NewMenu(false); }
Menu CreatePopupMenu() { return NewMenu(true); }

bool DestroyMenu(Menu menu) {
  if (!Live(menu)) return false;
  // A popup still inside another menu is detached first.
  for (MenuObj* o : LiveMenus())
    for (MenuItem& it : o->items)
      if (it.popup == menu) it.popup = nullptr;
  // An old bar keeps its window pointer after SetMenu installs another one, so the window's menu
  // is cleared only if it is still this bar.
  if (menu->window && IsLiveWindow(menu->window) && menu->window->menu == menu) menu->window->menu = nullptr;
  FreeMenu(menu);
  return true;
}

Menu GetMenu(Window window) { return IsLiveWindow(window) && !window->child ? window->menu : nullptr; }

bool SetMenu(Window window, Menu menu) {
  if (!IsLiveWindow(window) || window->child) return false;
  if (menu && !Live(menu)) return false;
  // The previous bar is neither freed nor changed, so the caller can set it again or must destroy
  // it.
  window->menu = menu;
  if (menu) menu->window = window;
  if (State().ops.menuChanged) State().ops.menuChanged(window);
  return true;
}

Menu GetSubMenu(Menu menu, int position) {
  if (!Live(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(Menu menu) { return Live(menu) ? static_cast<int>(menu->items.size()) : -1; }

bool AppendMenu(Menu menu, uint32_t flags, uintptr_t id, const char* text) {
  // With MF_POPUP the id argument carries a menu handle instead of a command id.
  if (flags & MF_POPUP) return AppendMenuPopup(menu, reinterpret_cast<Menu>(id), text);
  return InsertItem(menu, 0xFFFFFFFFu, MF_BYPOSITION, MakeItem(flags, id, text));
}

bool InsertMenu(Menu menu, uint32_t position, uint32_t flags, uintptr_t id, const char* text) {
  if (flags & MF_POPUP) return InsertMenuPopup(menu, position, reinterpret_cast<Menu>(id), text, flags);
  return InsertItem(menu, position, flags, MakeItem(flags, id, text));
}

bool AppendMenuPopup(Menu menu, Menu popup, const char* text) {
  return InsertMenuPopup(menu, 0xFFFFFFFFu, popup, text, MF_BYPOSITION);
}

bool InsertMenuPopup(Menu menu, uint32_t position, Menu popup, const char* text, uint32_t flags) {
  if (!Live(popup) || popup == menu) return false;
  MenuItem it = MakeItem(flags & (MF_GRAYED | MF_DISABLED), 0, text);
  it.popup = popup;
  // A menu made by CreateMenu becomes a popup here. Once inserted it belongs to the menu and is
  // freed with it.
  popup->isPopup = true;
  return InsertItem(menu, position, flags, std::move(it));
}

bool DeleteMenu(Menu menu, uint32_t position, uint32_t flags) {
  Found f = Find(menu, position, flags);
  if (!f.menu) return false;
  // Read before the erase, which destroys the item holding the pointer. The popup is freed
  // afterwards, when this item no longer refers to it.
  MenuObj* popup = f.menu->items[static_cast<size_t>(f.index)].popup;
  f.menu->items.erase(f.menu->items.begin() + f.index);
  if (popup) FreeMenu(popup);
  MenuNotifyChanged(menu);
  return true;
}

int CheckMenuItem(Menu menu, uint32_t item, uint32_t flags) {
  Found f = Find(menu, item, flags);
  if (!f.menu) return -1;
  MenuItem& it = f.menu->items[static_cast<size_t>(f.index)];
  // The old state is returned as flag bits, so 0 means unchecked and only -1 means not found.
  int old = static_cast<int>(it.flags & MF_CHECKED);
  it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  // Setting the state an item already has does not trouble the backend.
  if (static_cast<uint32_t>(old) != (it.flags & MF_CHECKED)) MenuNotifyChanged(menu);
  return old;
}

int EnableMenuItem(Menu menu, uint32_t item, uint32_t flags) {
  Found f = Find(menu, item, flags);
  if (!f.menu) return -1;
  MenuItem& it = f.menu->items[static_cast<size_t>(f.index)];
  int old = static_cast<int>(it.flags & (MF_GRAYED | MF_DISABLED));
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  if (static_cast<uint32_t>(old) != (it.flags & (MF_GRAYED | MF_DISABLED))) MenuNotifyChanged(menu);
  return old;
}

uint32_t GetMenuItemID(Menu menu, int position) {
  if (!Live(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size())
    return MENU_ITEM_NONE;
  const MenuItem& it = menu->items[static_cast<size_t>(position)];
  return it.popup ? MENU_ITEM_NONE : it.id;
}

uint32_t GetMenuState(Menu menu, uint32_t item, uint32_t flags) {
  Found f = Find(menu, item, flags);
  if (!f.menu) return MENU_ITEM_NONE;
  const MenuItem& it = f.menu->items[static_cast<size_t>(f.index)];
  uint32_t st = it.flags & (MF_SEPARATOR | MF_CHECKED | MF_RADIOCHECK | MF_GRAYED | MF_DISABLED);
  if (it.popup) st |= MF_POPUP;
  return st;
}

int GetMenuString(Menu menu, uint32_t item, char* buffer, int size, uint32_t flags) {
  // Emptied first, so a failed lookup leaves a valid empty string.
  if (buffer && size > 0) buffer[0] = 0;
  Found f = Find(menu, item, flags);
  if (!f.menu) return 0;
  const std::string& t = f.menu->items[static_cast<size_t>(f.index)].text;
  if (!buffer || size <= 0) return static_cast<int>(t.size());
  // Leaves room for the terminator: "Open" with size 3 copies 2 characters and gives "Op". Without
  // a buffer the full length is returned instead.
  int n = std::min(static_cast<int>(t.size()), size - 1);
  std::memcpy(buffer, t.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

bool DrawMenuBar(Window window) {
  if (!IsLiveWindow(window) || window->child) return false;
  if (State().ops.menuChanged) State().ops.menuChanged(window);
  return true;
}

bool MenuSelect(Window window, int commandId) {
  if (!IsLiveWindow(window) || !window->menu || !IsEffectivelyEnabled(window)) return false;
  Found f = FindById(window->menu, static_cast<uint32_t>(commandId));
  if (!f.menu) return false;
  const MenuItem& it = f.menu->items[static_cast<size_t>(f.index)];
  if (it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) return false;
  // Posted, so the handler runs from the message loop and not inside this call. The high word 0
  // tells a menu choice from an accelerator, which sends 1.
  PostMessage(window, WM_COMMAND, MakeWParam(commandId, 0), 0);
  return true;
}

}  // namespace desk
