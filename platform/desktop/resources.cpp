// The resource tables: strings, bitmaps (pixels, PNG, packed palette
// pictures), icons, menu templates, accelerator tables and dialog
// templates, all copied when registered.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/core.h"

namespace desk {
namespace {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> data;
};
// The pointers inside dib refer to the two vectors beside it, so an object of this type must stay
// at one address and not be copied. Tables holds it through a unique_ptr, which keeps that address
// fixed while the map changes.
struct DibRes {
  PackedDib dib;
  std::vector<uint32_t> table;
  std::vector<uint8_t> indices;
};
struct MenuRes {
  std::vector<MenuTemplateItem> items;
  // Each string has its own heap allocation, so growing this vector moves the owners but not the
  // characters that the items' text pointers refer to. A vector of plain strings would break short
  // texts, which live inside the string object itself.
  std::vector<std::unique_ptr<std::string>> texts;
};
struct DialogRes {
  DialogTemplate t;
  std::vector<DialogItemTemplate> items;
  std::vector<std::unique_ptr<std::string>> texts;
};

struct Tables {
  std::map<int, std::string> strings;
  std::map<int, Pixels> bitmaps;
  std::map<int, std::unique_ptr<DibRes>> dibs;
  std::map<int, std::unique_ptr<IconObj>> icons;
  std::map<int, std::unique_ptr<MenuRes>> menus;
  std::map<int, std::unique_ptr<AccelObj>> accels;
  std::map<int, std::unique_ptr<DialogRes>> dialogs;
};

// The function-local static is built on the first call, so registration works from whichever code
// runs first.
Tables& T() {
  static Tables t;
  return t;
}

// Copies s into store and returns a pointer that lives as long as store. Null stays null, so a
// template without a text remains distinct from one with an empty text.
const char* Keep(std::vector<std::unique_ptr<std::string>>& store, const char* s) {
  if (!s) return nullptr;
  store.push_back(std::make_unique<std::string>(s));
  return store.back()->c_str();
}

}  // namespace

// Registering an id again replaces its text. A null text is stored as an empty string, which
// LoadStringRes reports as 0, the same result as for a missing id.
void ResourceAddString(int id, const char* text) { T().strings[id] = text ? text : ""; }

int LoadStringRes(int id, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  auto it = T().strings.find(id);
  if (it == T().strings.end()) return 0;
  // One byte is held back for the terminator: "abcdefg" into a buffer of 5 gives n = 4, copies
  // "abcd" and puts the zero at buffer[4].
  int n = std::min(static_cast<int>(it->second.size()), size - 1);
  std::memcpy(buffer, it->second.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

int LoadStringRes(Instance, int id, char* buffer, int size) { return LoadStringRes(id, buffer, size); }

void ResourceAddBitmap(int id, int width, int height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return;
  Pixels p;
  p.width = width;
  p.height = height;
  // Both factors are widened before the multiplication, so the product is not computed in int.
  p.data.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
  T().bitmaps[id] = std::move(p);
}

bool ResourceAddBitmapPng(int id, const uint8_t* data, size_t size) {
  Pixels p;
  // Decoding goes into a local, so a failed read leaves a bitmap already registered under this id
  // as it was.
  if (!ReadPngMemory(data, size, &p.width, &p.height, &p.data)) return false;
  T().bitmaps[id] = std::move(p);
  return true;
}

Bitmap LoadBitmap(Instance, int id) {
  // Plain pixels are looked up before packed pictures, so an id present in both tables yields the
  // pixel version.
  auto it = T().bitmaps.find(id);
  if (it != T().bitmaps.end())
    return CreateBitmap(it->second.width, it->second.height, it->second.data.data());
  auto dib = T().dibs.find(id);
  if (dib != T().dibs.end()) return CreateDIBitmap(nullptr, &dib->second->dib);
  return nullptr;
}

void ResourceAddPackedDib(int id, const PackedDib* dib) {
  // The colour count must fit the index width: at most 1 << 4 = 16 entries for 4 bits and 1 << 8 =
  // 256 for 8. A picture that breaks a rule is ignored and an earlier one under the id stays.
  if (!dib || dib->width <= 0 || dib->height <= 0 || !dib->indices || !dib->colourTable ||
      (dib->bitsPerPixel != 4 && dib->bitsPerPixel != 8) || dib->colourCount <= 0 ||
      dib->colourCount > (1 << dib->bitsPerPixel))
    return;
  auto r = std::make_unique<DibRes>();
  r->table.assign(dib->colourTable, dib->colourTable + dib->colourCount);
  // Indices take one byte per pixel with no row padding, for 4-bit pictures too, so the size is
  // width times height whatever bitsPerPixel says.
  r->indices.assign(dib->indices, dib->indices + static_cast<size_t>(dib->width) * dib->height);
  // This copies the caller's pointers as well; the next two lines turn them to the vectors owned
  // by r. Moving r into the map moves just the unique_ptr, so they stay valid.
  r->dib = *dib;
  r->dib.colourTable = r->table.data();
  r->dib.indices = r->indices.data();
  T().dibs[id] = std::move(r);
}

const PackedDib* FindPackedDib(Instance, int id) {
  auto it = T().dibs.find(id);
  return it == T().dibs.end() ? nullptr : &it->second->dib;
}

Bitmap CreateDIBitmap(DC, const PackedDib* dib) {
  if (!dib || dib->width <= 0 || dib->height <= 0 || !dib->indices || !dib->colourTable) return nullptr;
  Bitmap b = CreateBitmap(dib->width, dib->height, nullptr);
  if (!b) return nullptr;
  // The bitmap was created without source pixels, so the loop writes each one through this
  // pointer.
  uint32_t* px = BitmapPixels(b);
  size_t n = static_cast<size_t>(dib->width) * dib->height;
  for (size_t i = 0; i < n; ++i) {
    int idx = dib->indices[i];
    px[i] =
        idx < dib->colourCount ? (dib->colourTable[idx] & 0xFFFFFF) : 0;  // out-of-table indices are black
  }
  return b;
}

void ResourceAddIcon(int id, int width, int height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return;
  auto icon = std::make_unique<IconObj>();
  icon->width = width;
  icon->height = height;
  icon->pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  T().icons[id] = std::move(icon);
}

// The icon remains owned by the table. Registering the same id again or calling ResourceClearAll
// frees it, and pointers handed out before then dangle.
Icon LoadIcon(Instance, int id) {
  auto it = T().icons.find(id);
  return it == T().icons.end() ? nullptr : it->second.get();
}

const IconObj* FindIconRes(int id) { return LoadIcon(nullptr, id); }

bool DrawIcon(DC dc, int x, int y, Icon icon) {
  if (!dc || !icon) return false;
  // Pixels with the top byte set are transparent.
  for (int j = 0; j < icon->height; ++j)
    for (int i = 0; i < icon->width; ++i) {
      uint32_t p = icon->pixels[static_cast<size_t>(j) * icon->width + i];
      if (p & 0xFF000000u) continue;
      SetPixel(dc, x + i, y + j, ColorFromPixel(p));
    }
  return true;
}

void ResourceAddMenu(int id, const MenuTemplateItem* items, int count) {
  if (!items || count <= 0) return;
  auto m = std::make_unique<MenuRes>();
  for (int i = 0; i < count; ++i) {
    MenuTemplateItem it = items[i];
    // The copied item still points at the caller's text; Keep swaps that for a copy owned by the
    // same MenuRes, so both are freed together.
    it.text = Keep(m->texts, items[i].text);
    m->items.push_back(it);
  }
  T().menus[id] = std::move(m);
}

const std::vector<MenuTemplateItem>* FindMenuTemplate(int id) {
  auto it = T().menus.find(id);
  return it == T().menus.end() ? nullptr : &it->second->items;
}

void ResourceAddAccelerators(int id, const AccelEntry* entries, int count) {
  if (!entries || count <= 0) return;
  auto a = std::make_unique<AccelObj>();
  a->entries.assign(entries, entries + count);
  T().accels[id] = std::move(a);
}

Accel FindAccelRes(int id) {
  auto it = T().accels.find(id);
  return it == T().accels.end() ? nullptr : it->second.get();
}

void ResourceAddDialog(int id, const DialogTemplate* dialog) {
  if (!dialog) return;
  auto d = std::make_unique<DialogRes>();
  d->t = *dialog;
  d->t.caption = Keep(d->texts, dialog->caption);
  d->t.fontFace = Keep(d->texts, dialog->fontFace);
  for (int i = 0; i < dialog->itemCount && dialog->items; ++i) {
    DialogItemTemplate it = dialog->items[i];
    it.text = Keep(d->texts, dialog->items[i].text);
    d->items.push_back(it);
  }
  // The address is taken after the loop because push_back may reallocate the vector while it
  // grows.
  d->t.items = d->items.data();
  // The count comes from the copied items, so a template with a null items pointer and a non-zero
  // itemCount is stored with 0 items.
  d->t.itemCount = static_cast<int>(d->items.size());
  T().dialogs[id] = std::move(d);
}

const DialogTemplate* FindDialogTemplate(int id) {
  auto it = T().dialogs.find(id);
  return it == T().dialogs.end() ? nullptr : &it->second->t;
}

// This frees what the Find functions and LoadIcon returned, so nothing may still be using those
// pointers.
void ResourceClearAll() {
  Tables& t = T();
  t.strings.clear();
  t.bitmaps.clear();
  t.dibs.clear();
  t.icons.clear();
  t.menus.clear();
  t.accels.clear();
  t.dialogs.clear();
}

}  // namespace desk
