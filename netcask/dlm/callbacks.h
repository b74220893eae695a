// The tables the host hands the protocol modules for each request: the
// request callbacks (phases, size, Last-Modified and notAfter, completion,
// restart) and the download sink that writes the response body into the
// caller's local file.
#pragma once
#include <cstdio>

#include "netcask/kit/kit.h"

struct UrlRequest;

struct DownloadStream {
  const RequestCallbackTable* callbacks;
  UrlRequest* request;
  FILE* file;    // none until startStream
  char* buffer;  // the file's write buffer, released after the file is closed
};

extern const RequestCallbackTable kRequestCallbacks;
extern const DownloadSinkTable kDownloadSink;

// The job state a status text's phase prefix names, or 0 for none.
int32_t PhaseOfStatus(const char* text);
