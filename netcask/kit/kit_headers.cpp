// Header lists: an ordered, singly linked list of (name, value) text copies.
// The host builds its default request headers with them, and the protocol
// modules hand the response headers to the host's onHeaders in one.
#include "netcask/kit/kit.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// Stores headers as a singly linked list that owns copies of all its texts. KitHeaderListAdd
// appends at the tail and is the one place where entries are made, so creating and copying a list
// go through it and keep order and duplicates. Names are compared without regard to case. Texts
// handed out by KitHeaderListFind and KitHeaderListAt still belong to the list and end with their
// entry.
struct HeaderEntry {
  char* name;
  char* value;
  HeaderEntry* next;
};

// head and tail are both null in an empty list, and otherwise tail is the last entry;
// KitHeaderListAdd relies on this to choose where to link.
struct HeaderList {
  HeaderEntry* head;
  HeaderEntry* tail;
  int32_t count;
};

static char* CopyText(const char* text) {
  size_t n = strlen(text);
  char* copy = static_cast<char*>(malloc(n + 1));
  if (copy) memcpy(copy, text, n + 1);
  return copy;
}

HeaderList* KitHeaderListCreate(const HeaderPair* pairs, int32_t count) {
  // No pairs with a count of 0 is valid and gives an empty list, which is how KitHeaderListCopy
  // starts.
  if (count < 0 || (count > 0 && !pairs)) return nullptr;
  HeaderList* list = static_cast<HeaderList*>(calloc(1, sizeof(HeaderList)));
  if (!list) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    if (KitHeaderListAdd(list, pairs[i].name, pairs[i].value) != KIT_OK) {
      // One failed pair discards the whole list, so the caller gets either all pairs or null.
      KitHeaderListRelease(list);
      return nullptr;
    }
  }
  return list;
}

HeaderList* KitHeaderListCopy(const HeaderList* list) {
  if (!list) return nullptr;
  HeaderList* copy = KitHeaderListCreate(nullptr, 0);
  if (!copy) return nullptr;
  for (const HeaderEntry* e = list->head; e; e = e->next) {
    if (KitHeaderListAdd(copy, e->name, e->value) != KIT_OK) {
      KitHeaderListRelease(copy);
      return nullptr;
    }
  }
  return copy;
}

int32_t KitHeaderListAdd(HeaderList* list, const char* name, const char* value) {
  if (!list || !name || !value) return KIT_ERR_MISSING;
  HeaderEntry* e = static_cast<HeaderEntry*>(calloc(1, sizeof(HeaderEntry)));
  if (!e) return KIT_ERR_MEMORY;
  e->name = CopyText(name);
  e->value = CopyText(value);
  // Both copies are checked before the entry is linked, so a failure leaves the list unchanged.
  if (!e->name || !e->value) {
    free(e->name);
    free(e->value);
    free(e);
    return KIT_ERR_MEMORY;
  }
  if (list->tail)
    list->tail->next = e;
  else
    list->head = e;
  list->tail = e;
  list->count++;
  return KIT_OK;
}

int32_t KitHeaderListRemove(HeaderList* list, const char* name) {
  if (!list || !name) return 0;
  int32_t removed = 0;
  // link points at the pointer that leads to the current entry, so the head needs no case of its
  // own.
  HeaderEntry** link = &list->head;
  // The tail is rebuilt from the entries that stay. Removing A from A, B, A leaves B as head and
  // tail and returns 2; if none stays, it remains null.
  list->tail = nullptr;
  while (*link) {
    HeaderEntry* e = *link;
    if (strcasecmp(e->name, name) == 0) {
      *link = e->next;
      free(e->name);
      free(e->value);
      free(e);
      removed++;
    } else {
      list->tail = e;
      link = &e->next;
    }
  }
  list->count -= removed;
  return removed;
}

void KitHeaderListRelease(HeaderList* list) {
  if (!list) return;
  HeaderEntry* e = list->head;
  while (e) {
    // Read before the free, as the entry is gone afterwards.
    HeaderEntry* next = e->next;
    free(e->name);
    free(e->value);
    free(e);
    e = next;
  }
  free(list);
}

const char* KitHeaderListFind(const HeaderList* list, const char* name) {
  if (!list || !name) return nullptr;
  for (const HeaderEntry* e = list->head; e; e = e->next)
    if (strcasecmp(e->name, name) == 0) return e->value;
  return nullptr;
}

int32_t KitHeaderListCount(const HeaderList* list) { return list ? list->count : 0; }

int32_t KitHeaderListAt(const HeaderList* list, int32_t n, const char** name, const char** value) {
  if (!list || n < 0) return KIT_ERR_MISSING;
  const HeaderEntry* e = list->head;
  // Counts from 0 and walks from the head on each call; an n past the end runs into null and
  // leaves the outputs untouched.
  for (int32_t i = 0; e && i < n; i++) e = e->next;
  if (!e) return KIT_ERR_MISSING;
  if (name) *name = e->name;
  if (value) *value = e->value;
  return KIT_OK;
}
