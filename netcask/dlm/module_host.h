// The host side of the web client kit's protocol modules, on the browser
// thread: the library "all" is described and its modules initialised and
// registered (newest first), modules are found by kind and selector name and
// their tables by interface identifier, the transport chain is built once at
// the first request, and everything is shut down with transports last. The
// services the modules call (task and UI services, the display palette) live
// in host_services.cpp.
#pragma once
#include <cstdint>

#include "netcask/kit/kit.h"

struct LibraryRecord {
  void* hostModule;  // the host library's module handle ("kvhost")
  char name[256];
  int32_t moduleCount;
  const LibraryEntryTable* entries;
  LibraryRecord* next;
};

struct ModuleNode {
  int32_t index;
  ModuleDescriptor* descriptor;
  LibraryRecord* library;
  ProtocolInitContext* context;  // kept for release (protocol modules only)
  ModuleNode* next;
};

struct ModuleHost {
  bool started;
  InterfacePair services[2];
  int32_t serviceCount;
  BufferPool* pool;
  LibraryRecord* libraries;
  ModuleNode* modules;
  TransportChain* chain;
  void* ownModule;  // this library's module handle, looked up once
  bool ownModuleLooked;
  void* palette;
  int32_t screenDepth;
  UiTask* tasks;
  int32_t exclusiveTasks;
};

extern ModuleHost gModuleHost;

int32_t StartModuleHost();
int32_t LoadProtocolLibrary(const char* name);
const ModuleDescriptor* FindModule(int32_t kind, const char* name);
const void* FindInterface(const ModuleDescriptor* descriptor, int32_t identifier);
int32_t CountModules(int32_t kind);
const ModuleDescriptor* NthModule(int32_t kind, int32_t n);
int32_t GetTransportChain(TransportChain** out);
int32_t ShutdownModuleHost();
// Module kinds in the order ShutdownModuleHost terminated them (tests).
int32_t ShutdownOrder(int32_t* kinds, int32_t capacity);

// host_services.cpp
extern const TaskServiceTable kTaskService;
extern const UiServiceTable kUiService;
// The screen depth the palette is made for; the download library has no
// display of its own, so it reports a true-colour screen unless told.
void SetScreenDepth(int32_t depth);
void CreateDisplayPalette();
void DeleteDisplayPalette();
// One palette entry as the display palette holds it.
struct PaletteColour {
  uint8_t red, green, blue, flags;
};
struct DisplayPalette {
  uint16_t version;  // 0x300
  uint16_t count;    // 218
  PaletteColour entries[218];
};
// The cursors getCursor hands out.
struct HostCursor {
  int32_t id;
  const char* name;
  int32_t width, height, hotX, hotY;
};
// Runs kit steps until a message waits for the browser thread or the kit is idle.
void PumpUntilMessage();
