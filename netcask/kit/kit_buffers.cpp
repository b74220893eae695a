// The buffer pool: a fixed set of equally sized data buffers that protocol
// modules fill with body bytes and hand to the host's download stream, which
// gives each back after writing it. Buffers taken when the pool is empty are
// allocated on demand and freed when given back; the pool keeps track of all
// of them so that destroying it frees whatever is still out.
#include "netcask/kit/kit.h"

#include <cstdlib>

struct DataBuffer {
  BufferPool* pool;
  DataBuffer* nextFree;  // link in the pool's free list
  DataBuffer* nextAll;   // link in the pool's list of every buffer
  DataBuffer* prevAll;
  int32_t length;
  int32_t fromPool;  // 1: one of the pool's own buffers
  int32_t inUse;     // 1 while handed out (a second give-back is ignored)
  char* data;
};

struct BufferPool {
  int32_t size;
  int32_t count;
  DataBuffer* freeList;
  DataBuffer* all;
};

static DataBuffer* NewBuffer(BufferPool* pool, int32_t fromPool) {
  DataBuffer* b = static_cast<DataBuffer*>(calloc(1, sizeof(DataBuffer)));
  if (!b) return nullptr;
  b->data = static_cast<char*>(malloc(static_cast<size_t>(pool->size)));
  if (!b->data) {
    free(b);
    return nullptr;
  }
  b->pool = pool;
  b->fromPool = fromPool;
  b->nextAll = pool->all;
  if (pool->all) pool->all->prevAll = b;
  pool->all = b;
  return b;
}

static void FreeBuffer(DataBuffer* b) {
  BufferPool* pool = b->pool;
  if (b->prevAll)
    b->prevAll->nextAll = b->nextAll;
  else
    pool->all = b->nextAll;
  if (b->nextAll) b->nextAll->prevAll = b->prevAll;
  free(b->data);
  free(b);
}

BufferPool* KitBufferPoolCreate(int32_t count, int32_t size, int32_t preallocate) {
  if (count < 0 || size <= 0) return nullptr;
  BufferPool* pool = static_cast<BufferPool*>(calloc(1, sizeof(BufferPool)));
  if (!pool) return nullptr;
  pool->size = size;
  pool->count = count;
  if (preallocate) {
    for (int32_t i = 0; i < count; i++) {
      DataBuffer* b = NewBuffer(pool, 1);
      if (!b) {
        KitBufferPoolDestroy(pool);
        return nullptr;
      }
      b->nextFree = pool->freeList;
      pool->freeList = b;
    }
  }
  return pool;
}

void KitBufferPoolDestroy(BufferPool* pool) {
  if (!pool) return;
  while (pool->all) FreeBuffer(pool->all);
  free(pool);
}

int32_t KitBufferPoolBufferSize(const BufferPool* pool) { return pool ? pool->size : 0; }

DataBuffer* KitBufferGet(BufferPool* pool) {
  if (!pool) return nullptr;
  DataBuffer* b = pool->freeList;
  if (b) {
    pool->freeList = b->nextFree;
  } else {
    // Count the pool's own buffers to know whether this one belongs to it.
    int32_t own = 0;
    for (DataBuffer* a = pool->all; a; a = a->nextAll) own += a->fromPool;
    b = NewBuffer(pool, own < pool->count ? 1 : 0);
    if (!b) return nullptr;
  }
  b->nextFree = nullptr;
  b->length = 0;
  b->inUse = 1;
  return b;
}

void KitBufferRelease(DataBuffer* b) {
  if (!b || !b->inUse) return;
  b->inUse = 0;
  if (b->fromPool) {
    b->length = 0;
    b->nextFree = b->pool->freeList;
    b->pool->freeList = b;
  } else {
    FreeBuffer(b);
  }
}

int32_t KitBufferLength(const DataBuffer* b) { return b ? b->length : 0; }
const char* KitBufferData(const DataBuffer* b) { return b ? b->data : nullptr; }
int32_t KitBufferCapacity(const DataBuffer* b) { return b ? b->pool->size : 0; }
char* KitBufferWritable(DataBuffer* b) { return b ? b->data : nullptr; }
void KitBufferSetLength(DataBuffer* b, int32_t length) {
  if (!b) return;
  if (length < 0) length = 0;
  if (length > b->pool->size) length = b->pool->size;
  b->length = length;
}
