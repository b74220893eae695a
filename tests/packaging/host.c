/* A small host program in C, built against an installed libnetcask with
 * `pkg-config --cflags --libs netcask`: it starts the library, asks the
 * cache for a local name, fetches URL (argv[1]) into it on the browser
 * thread, checks the result and the last-modified time, records the file in
 * the cache and unloads. Prints the local file's path; exit 0 on success,
 * 1 with the step that failed. $KX_WEBFILES_DIR must name a directory. */
#define _POSIX_C_SOURCE 200809L
#include <netcask/netcask.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static void SleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int Fail(const char* step, long value) {
  fprintf(stderr, "host: %s failed (%ld)\n", step, value);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: host URL\n");
    return 2;
  }
  const char* url = argv[1];
  if (initialize() != WEBDLM_OK) return Fail("initialize", 0);
  if (webDlm_initialize() != WEBDLM_OK) return Fail("webDlm_initialize", 0);
  char local[256] = "";
  weblFile_getLocalFileName(local, url);
  if (local[0] == '\0') return Fail("weblFile_getLocalFileName", 0);
  WebDlmJob job = webDlm_urlRequestBegin("GET", url, local, NULL, 0, 0);
  if (job == 0) return Fail("webDlm_urlRequestBegin", 0);
  int32_t received = 0, total = 0, state = 0;
  for (int polls = 0; polls < 1500; ++polls) { /* 30 seconds at most */
    if (webDlm_getUrlProgress(job, &received, &total, &state) != WEBDLM_OK) break;
    if (state == JOB_DONE || state == JOB_FAILED) break;
    SleepMs(20);
  }
  int32_t modified = webDlm_getLastModified(job);
  int32_t result = webDlm_getUrlFinish(job);
  for (int i = 0; result == WEBDLM_NOT_FINISHED && i < 500; ++i) {
    SleepMs(10);
    result = webDlm_getUrlFinish(job);
  }
  if (result != WEBDLM_OK) return Fail("the fetch", result);
  if (modified <= 0) return Fail("webDlm_getLastModified", modified);
  struct stat st;
  if (stat(local, &st) != 0) return Fail("the local file", 0);
  if (weblFile_addEntry(url, local, 1, modified, (int32_t)st.st_size, 0) != WEBDLM_OK)
    return Fail("weblFile_addEntry", 0);
  if (webDlm_unload() != WEBDLM_OK) return Fail("webDlm_unload", 0);
  printf("%s %ld\n", local, (long)modified);
  return 0;
}
