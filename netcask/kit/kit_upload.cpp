// Upload bodies: the body of a PUT, read from the caller's local file. The
// host makes one per PUT request and releases it through entry 9.
#include "kit_internal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

// Presents a local file as an upload body: KitUploadBodyFromFile opens and checks it, then hands
// out an opaque pointer and the function table that works on it. The open FILE keeps the read
// position between calls. Release closes the file and frees the struct, so the pointer is dead
// afterwards.
struct FileBody {
  FILE* file;
  int64_t length;
};

static int64_t BodyLength(void* body) { return body ? static_cast<FileBody*>(body)->length : -1; }

static int64_t BodyRead(void* body, char* buffer, int64_t size) {
  if (!body || !buffer || size < 0) return -1;
  FileBody* b = static_cast<FileBody*>(body);
  size_t n = fread(buffer, 1, static_cast<size_t>(size), b->file);
  // Bytes read before an error are still returned, say 300 of 1000; -1 needs an empty read with
  // the error flag set.
  if (n == 0 && ferror(b->file)) return -1;
  return static_cast<int64_t>(n);
}

static int32_t BodyRewind(void* body) {
  if (!body) return KIT_ERR_MISSING;
  FileBody* b = static_cast<FileBody*>(body);
  // fseek alone leaves the error flag set, and a later end of file would then return -1 instead of
  // 0.
  clearerr(b->file);
  return fseek(b->file, 0, SEEK_SET) == 0 ? KIT_OK : KIT_ERR_GENERAL;
}

static int32_t BodyUnsupported(void*) { return KIT_ERR_GENERAL; }

static int32_t BodyRelease(void* body) {
  if (!body) return KIT_ERR_MISSING;
  FileBody* b = static_cast<FileBody*>(body);
  fclose(b->file);
  free(b);
  return KIT_OK;
}

static const UploadBodyTable kFileBody = {
    BodyLength,      BodyRead,        BodyRewind,      BodyUnsupported, BodyUnsupported,
    BodyUnsupported, BodyUnsupported, BodyUnsupported, BodyRelease,
};

int32_t KitUploadBodyFromFile(const char* path, void** body, const UploadBodyTable** table) {
  if (!path || !*path || !body || !table) return KIT_ERR_MISSING;
  *body = nullptr;
  *table = nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return KIT_ERR_MISSING;
  struct stat st {};
  // Checks the opened file itself, not the path again; fopen for reading can succeed on a
  // directory, which is refused here.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return KIT_ERR_MISSING;
  }
  FileBody* b = static_cast<FileBody*>(calloc(1, sizeof(FileBody)));
  if (!b) {
    fclose(f);
    return KIT_ERR_MEMORY;
  }
  b->file = f;
  // Taken once at opening; later changes to the file's size don't update it.
  b->length = static_cast<int64_t>(st.st_size);
  *body = b;
  *table = &kFileBody;
  return KIT_OK;
}
