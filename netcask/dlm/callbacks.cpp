// Request callbacks and the download sink, called by the protocol modules on
// the browser thread. They reach the job only through the job table, so a
// report about a released or detached job changes nothing.
#include "netcask/dlm/callbacks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netcask/dlm/jobs.h"
#include "netcask/dlm/netcask.h"
#include "netcask/dlm/requests.h"
#include "platform/kvhost/kvhost.h"

namespace {

constexpr size_t kStreamBufferBytes = 256 * 1024;

UrlRequest* AsRequest(void* p) { return static_cast<UrlRequest*>(p); }

// A decimal number that fits a 32-bit count, or -1.
int64_t ReadDecimal(const char* text) {
  if (text == nullptr) return -1;
  while (*text == ' ' || *text == '\t') text++;
  if (*text < '0' || *text > '9') return -1;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  while (*end == ' ' || *end == '\t') end++;
  if (errno != 0 || *end != '\0' || v < 0 || v > INT32_MAX) return -1;
  return v;
}

int32_t OnHeaders(void* request, intptr_t, const HeaderList* headers, intptr_t,
                  const RequestCallbackTable** callbacks, const DownloadSinkTable** sink, void** stream) {
  UrlRequest* r = AsRequest(request);
  if (r == nullptr) return -1;
  int64_t length = ReadDecimal(KitHeaderListFind(headers, "Content-Length"));
  if (length >= 0) SetJobProgress(r->job, 0, int32_t(length));
  // A date that cannot be read, or that lies at or before 1970 (0 is the
  // job's "unknown"), counts as no Last-Modified, so the document is always
  // fetched; one past 2038 saturates at the largest 32-bit time.
  int64_t t = 0;
  const char* modified = KitHeaderListFind(headers, "Last-Modified");
  if (modified && KitReadHttpDate(modified, &t) == KIT_OK && t > 0) {
    if (t > INT32_MAX) t = INT32_MAX;
    SetJobLastModified(r->job, int32_t(t));
    if (int64_t(r->notAfter) >= t) {
      SetJobState(r->job, JOB_DONE, 0);
      // The job has ended while its transfer is still torn down: the host may
      // collect it now and a new job take its address, which the transfer's
      // last reports must not reach.
      r->job = nullptr;
      return -1;
    }
  }
  if (stream) *stream = nullptr;
  if (sink) *sink = &kDownloadSink;
  if (callbacks) *callbacks = &kRequestCallbacks;
  return 1;
}

int32_t OnProgress(void* request, const RequestCounts* counts) {
  UrlRequest* r = AsRequest(request);
  if (r && counts) SetJobProgress(r->job, counts->received, counts->total);
  return 1;
}

int32_t OnStatus(void* request, const char* text) {
  UrlRequest* r = AsRequest(request);
  int32_t phase = PhaseOfStatus(text);
  if (r == nullptr || phase == 0) return 1;
  if (phase == JOB_FINISHING && GetJobState(r->job) == JOB_DONE) return 1;
  SetJobState(r->job, phase, 0);
  return 1;
}

bool IsPut(const UrlRequest* r) { return strcasecmp(r->method, "PUT") == 0; }

// Whether the server answered the request: the module has a response code
// (an HTTP status line, an FTP reply).
bool ServerAnswered(const UrlRequest* r) {
  return r->protocolTable && r->protocolHandle && r->protocolTable->responseCode &&
         r->protocolTable->responseCode(r->protocolHandle) > 0;
}

// Deletes the local file of a failed download; a symlink or anything else
// that is not a plain file is not the download's and stays.
void RemoveLocalFile(const UrlRequest* r) {
  struct stat st;
  if (r->localFile[0] != '\0' && lstat(r->localFile, &st) == 0 && S_ISREG(st.st_mode)) unlink(r->localFile);
}

int32_t OnComplete(void* request, int32_t status) {
  UrlRequest* r = AsRequest(request);
  if (r == nullptr) return -1;
  // A body that did not reach the local file in full is a failed store,
  // whatever the module concluded.
  if (status == 1 && r->storeFailed) status = KIT_ERR_STREAM;
  // A GET that fails after the server answered leaves no local file, not the
  // old content under the name; one that never got an answer leaves an
  // existing file as it was, and a notAfter refusal (state 8) never touches
  // it. Done before the final state, so a caller that sees state 7 finds the
  // file gone. Only for a job still running: a job already collected or
  // released (state 0) is a caller's past, and its file is no longer ours.
  int32_t jobState = GetJobState(r->job);
  if (status != 1 && !IsPut(r) && jobState >= JOB_STARTED && jobState < JOB_FAILED && ServerAnswered(r))
    RemoveLocalFile(r);
  // The job takes its final state and the request leaves the active list in
  // one hold of the job table's lock: a caller that sees the final state sees
  // the browser no longer working on it, and one that sees the browser idle
  // finds the job ended.
  auto unlist = [](void* p) { UnlistRequest(static_cast<UrlRequest*>(p)); };
  // A HEAD keeps the size its headers gave: that size is what it fetched.
  if (status == 1)
    SetJobStateThen(r->job, JOB_DONE, 1, unlist, r, std::strcmp(r->method, "HEAD") == 0);
  else if (GetJobState(r->job) != JOB_DONE)
    SetJobStateThen(r->job, JOB_FAILED, status, unlist, r);
  else
    UnlistRequest(r);
  ReleaseRequest(r);
  return 1;
}

int32_t OnStreamOpened(void*, void*) { return 1; }
int32_t OnStreamClosed(void*, void*, int32_t) { return 1; }
int32_t Entry7(intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t OnRestart(void* request, intptr_t, intptr_t) {
  UrlRequest* r = AsRequest(request);
  if (r == nullptr || r->job == nullptr) return -2;
  UrlJob* job = r->job;
  r->job = nullptr;
  int32_t state = GetJobState(job);
  if (r->protocolTable && state != JOB_FAILED && state != JOB_DONE) {
    int32_t scratch = 0;
    r->protocolTable->abort(r->protocolHandle, &scratch);
  }
  int32_t started = StartUrlRequest(job, r->method, r->url, r->localFile[0] ? r->localFile : nullptr,
                                    r->credentials, r->reserved, r->notAfter);
  if (started == WEBDLM_OK) return 1;
  // The old request no longer reports to the job, so the job ends here
  // rather than waiting for a report that cannot come.
  if (GetJobState(job) != JOB_FAILED) SetJobState(job, JOB_FAILED, KIT_ERR_GENERAL);
  return -1;
}

int32_t GetParentWindow(intptr_t, void** window) {
  if (window) *window = kdlWin32_getKvxWindow(0);
  return 1;
}

int32_t Entry10(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return -1; }
int32_t Entry11(intptr_t, intptr_t, intptr_t, intptr_t) { return -1; }

int32_t OpenStream(void* request, const RequestCallbackTable* callbacks, void** stream) {
  UrlRequest* r = AsRequest(request);
  if (callbacks == nullptr || callbacks->onStreamOpened == nullptr || r == nullptr || r->localFile[0] == '\0')
    return -2;
  if (stream == nullptr) return -2;
  *stream = nullptr;
  DownloadStream* s = static_cast<DownloadStream*>(std::calloc(1, sizeof(DownloadStream)));
  if (s == nullptr) return -3;
  s->callbacks = callbacks;
  s->request = r;
  *stream = s;
  callbacks->onStreamOpened(r, s);
  return 1;
}

// Opens the local file of a download for reading and writing, empty: a new
// name is created exclusively, an existing plain file is made writable and
// truncated. A symlink, dangling or not, is refused and never followed, so a
// download never writes outside the file it was given. Null on failure.
FILE* OpenDownloadFile(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    if (lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return nullptr;
    // Made a normal writable file first (mode 0 of webDlm_setFileAttributes),
    // without following a link put in its place meanwhile.
    if (!(st.st_mode & S_IWUSR))
      fchmodat(AT_FDCWD, path, (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
    fd = open(path, O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) close(fd);
  return f;
}

int32_t StartStream(void* stream, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  DownloadStream* s = static_cast<DownloadStream*>(stream);
  if (s == nullptr || s->request == nullptr) return -1;
  UrlRequest* r = s->request;
  s->file = IsPut(r) ? std::tmpfile() : OpenDownloadFile(r->localFile);
  s->buffer = static_cast<char*>(std::malloc(kStreamBufferBytes));
  if (s->file == nullptr || s->buffer == nullptr) {
    if (s->file) std::fclose(s->file);
    std::free(s->buffer);
    std::free(s);
    return -1;
  }
  // A large buffer keeps the number of file writes low; a write that falls
  // short (a full disk) shows as a short fwrite when the buffer is flushed,
  // or as a failed fclose in closeStream.
  std::setvbuf(s->file, s->buffer, _IOFBF, kStreamBufferBytes);
  return 1;
}

int32_t WriteStream(void* stream, intptr_t, DataBuffer* buffer, intptr_t) {
  DownloadStream* s = static_cast<DownloadStream*>(stream);
  if (s == nullptr || s->file == nullptr) {
    KitBufferRelease(buffer);
    return -1;
  }
  int32_t n = KitBufferLength(buffer);
  if (n <= 0) {
    KitBufferRelease(buffer);
    return 1;
  }
  const char* data = KitBufferData(buffer);
  if (data == nullptr) {
    KitBufferRelease(buffer);
    return -1;
  }
  size_t written = std::fwrite(data, 1, size_t(n), s->file);
  KitBufferRelease(buffer);
  if (written != size_t(n)) {
    s->request->storeFailed = true;
    return -1;
  }
  return 1;
}

int32_t Entry4(intptr_t, intptr_t, intptr_t) { return -1; }

int32_t CloseStream(void* stream, int32_t status, intptr_t* out) {
  DownloadStream* s = static_cast<DownloadStream*>(stream);
  if (s == nullptr || s->file == nullptr) return -1;
  UrlRequest* r = s->request;
  if (std::fclose(s->file) != 0) r->storeFailed = true;
  s->file = nullptr;
  if ((status != 1 || r->storeFailed) && !IsPut(r)) RemoveLocalFile(r);
  if (s->callbacks && s->callbacks->onStreamClosed) s->callbacks->onStreamClosed(r, s, status);
  std::free(s->buffer);
  std::free(s);
  if (out) *out = 0;
  return 1;
}

}  // namespace

int32_t PhaseOfStatus(const char* text) {
  if (text == nullptr) return 0;
  static const struct {
    const char* prefix;
    int32_t state;
  } kPhases[] = {{"Reso", JOB_RESOLVING},
                 {"Open", JOB_OPENING},
                 {"Send", JOB_SENDING},
                 {"Rece", JOB_RECEIVING},
                 {"Fini", JOB_FINISHING}};
  for (const auto& p : kPhases)
    if (std::strncmp(text, p.prefix, 4) == 0) return p.state;
  return 0;
}

const RequestCallbackTable kRequestCallbacks{OnHeaders,       OnProgress,     OnStatus, OnComplete,
                                             OnStreamOpened,  OnStreamClosed, Entry7,   OnRestart,
                                             GetParentWindow, Entry10,        Entry11};
const DownloadSinkTable kDownloadSink{OpenStream, StartStream, WriteStream, Entry4, CloseStream};
