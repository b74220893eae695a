// The date reader: HTTP date texts to seconds since 1970 and back. The host
// reads Last-Modified with it; the modules write synthesized Last-Modified
// headers (FTP, file) and the cookie jar's expiry times with the writer.
#include "netcask/kit/kit.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>

int64_t KitParseHttpDate(const char* text) {
  if (!text || !*text) return 0;
  time_t t = curl_getdate(text, nullptr);
  return t < 0 ? 0 : static_cast<int64_t>(t);
}

int32_t KitReadHttpDate(const char* text, int64_t* seconds) {
  if (!seconds) return KIT_ERR_MISSING;
  *seconds = 0;
  if (!text || !*text) return KIT_ERR_MISSING;
  // curl_getdate gives -1 for a text it cannot read (and turns a real
  // 23:59:59 on 31 Dec 1969 into 0), so -1 is never a date here.
  time_t t = curl_getdate(text, nullptr);
  if (t == -1) return KIT_ERR_MISSING;
  *seconds = static_cast<int64_t>(t);
  return KIT_OK;
}

static const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int32_t KitFormatHttpDate(int64_t seconds, char* buffer, size_t size) {
  if (!buffer || size < 30) return KIT_ERR_MISSING;
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (!gmtime_r(&t, &tm)) return KIT_ERR_MISSING;
  snprintf(buffer, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kWeekdays[tm.tm_wday], tm.tm_mday,
           kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return KIT_OK;
}
