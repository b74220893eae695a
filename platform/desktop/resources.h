// Resource tables filled at start-up (vxview/resources registers the
// viewer's): strings by id, bitmaps (32-bit pixels, embedded PNG or a
// packed device-independent form with a colour table), icons, menus,
// accelerator tables and dialog templates. Everything registered is copied.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/desktop/desktop.h"

namespace desk {

void ResourceAddString(int id, const char* text);
// Copies string id into buffer, cut to size - 1 characters and terminated;
// returns the number copied, 0 (and an empty buffer) when it is missing.
int LoadStringRes(int id, char* buffer, int size);
int LoadStringRes(Instance instance, int id, char* buffer, int size);

// Bitmaps: 0x00RRGGBB pixels, rows top to bottom.
void ResourceAddBitmap(int id, int width, int height, const uint32_t* pixels);
bool ResourceAddBitmapPng(int id, const uint8_t* data, size_t size);  // false for data that is not a PNG
Bitmap LoadBitmap(Instance instance, int id);                         // a fresh bitmap; null when missing

// Palette pictures: one index per pixel (rows top to bottom) into a colour
// table of 0x00RRGGBB entries, as 4- or 8-bit device-independent bitmaps.
struct PackedDib {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // 4 or 8
  const uint32_t* colourTable = nullptr;
  int colourCount = 0;
  const uint8_t* indices = nullptr;
};
void ResourceAddPackedDib(int id, const PackedDib* dib);
const PackedDib* FindPackedDib(Instance instance, int id);  // null when missing; lives until Shutdown
// A bitmap made from a packed picture through its colour table.
Bitmap CreateDIBitmap(DC dc, const PackedDib* dib);

void ResourceAddIcon(int id, int width, int height, const uint32_t* pixels);
Icon LoadIcon(Instance instance, int id);  // null when missing
bool DrawIcon(DC dc, int x, int y, Icon icon);

void ResourceAddMenu(int id, const MenuTemplateItem* items, int count);
void ResourceAddAccelerators(int id, const AccelEntry* entries, int count);
void ResourceAddDialog(int id, const DialogTemplate* dialog);

void ResourceClearAll();

}  // namespace desk
