// netcask-get: fetches URLs through libnetcask.so as a macro application
// does — local name from the cache, request, progress polling, last-modified
// time, result, cache entry — and explains the outcome in words.
//
//   netcask-get [options] URL...
//
// The web files directory is the host variable KX_WEBFILES_DIR; this tool,
// being the host, gives it a default under the user's data directory.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "netcask/dlm/netcask.h"
#include "vx_version.h"

namespace {

constexpr int64_t kCacheLimitBytes = 25600000;  // the cache trims above this total

struct Options {
  std::string method = "GET";
  std::string putFile;
  std::string output;
  std::string user;         // NAME or NAME:PASSWORD
  std::string passwordEnv;  // variable that holds the password
  bool ifNewer = false;
  bool list = false;
  bool quiet = false;
  int retention = 1;
  int timeoutSeconds = 300;
  int64_t maxSize = 0;  // stop a download that grows past this many bytes; 0 no limit
  struct Setting {
    int index;
    std::string key, value;
  };
  std::vector<Setting> settings;
  std::vector<std::string> urls;
};

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: netcask-get [options] URL...\n"
               "  --head               fetch only the headers (size, last-modified time)\n"
               "  --put FILE           send FILE to the URL\n"
               "  -o, --output FILE    store the document in FILE (one URL only)\n"
               "  --user NAME[:PASS]   credentials for Basic authorisation; without :PASS the\n"
               "                       password is read from --password-env or asked for\n"
               "  --password-env VAR   read the password from environment variable VAR\n"
               "  --if-newer           fetch only when the document changed since it was cached\n"
               "  --retention N        0 keep for ever, 1 keep five days (default), 2 drop at exit\n"
               "  --option INDEX KEY VALUE   set a protocol option (0 HTTP, 1 FTP, 2 Gopher,\n"
               "                       3 file, 12 SOCKS), e.g. --option 0 http_proxy_host ...\n"
               "  --timeout SECONDS    give up on a transfer after this long (default 300)\n"
               "  --max-size BYTES     stop a download that grows past BYTES, keeping nothing\n"
               "  --list               show the cache index and exit\n"
               "  -q, --quiet          no progress output\n"
               "  -h, --help           this text\n"
               "  --version            the program's version\n");
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "netcask-get: %s needs %s (try --help)\n", a.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    const char* v = nullptr;
    if (a == "--head")
      o->method = "HEAD";
    else if (a == "--put") {
      if (!(v = next("a file"))) return false;
      o->method = "PUT";
      o->putFile = v;
    } else if (a == "-o" || a == "--output") {
      if (!(v = next("a file"))) return false;
      o->output = v;
    } else if (a == "--user") {
      if (!(v = next("NAME[:PASSWORD]"))) return false;
      o->user = v;
    } else if (a == "--password-env") {
      if (!(v = next("a variable name"))) return false;
      o->passwordEnv = v;
    } else if (a == "--if-newer")
      o->ifNewer = true;
    else if (a == "--retention") {
      if (!(v = next("a number"))) return false;
      o->retention = std::atoi(v);
    } else if (a == "--timeout") {
      if (!(v = next("seconds"))) return false;
      o->timeoutSeconds = std::atoi(v);
    } else if (a == "--max-size") {
      if (!(v = next("a number of bytes"))) return false;
      char* end = nullptr;
      errno = 0;
      long long n = std::strtoll(v, &end, 10);
      if (errno != 0 || end == v || *end != '\0' || n <= 0) {
        std::fprintf(stderr, "netcask-get: --max-size needs a positive number of bytes, not %s\n", v);
        return false;
      }
      o->maxSize = n;
    } else if (a == "--option") {
      if (i + 3 >= argc) {
        std::fprintf(stderr, "netcask-get: --option needs INDEX KEY VALUE (try --help)\n");
        return false;
      }
      o->settings.push_back({std::atoi(argv[i + 1]), argv[i + 2], argv[i + 3]});
      i += 3;
    } else if (a == "--list")
      o->list = true;
    else if (a == "-q" || a == "--quiet")
      o->quiet = true;
    else if (a == "-h" || a == "--help") {
      Usage(stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("netcask-get %s\n", VX_VERSION);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "netcask-get: unknown option '%s' (try --help)\n", a.c_str());
      return false;
    } else
      o->urls.push_back(a);
  }
  if (!o->list && o->urls.empty()) {
    std::fprintf(stderr, "netcask-get: no URL given (try --help)\n");
    return false;
  }
  if (!o->output.empty() && o->urls.size() != 1) {
    std::fprintf(stderr, "netcask-get: --output takes exactly one URL (try --help)\n");
    return false;
  }
  return true;
}

// Gives KX_WEBFILES_DIR a default (with its final '/') and makes the directory.
std::string WebFilesDir() {
  const char* set = std::getenv("KX_WEBFILES_DIR");
  std::string dir;
  if (set && set[0]) {
    dir = set;
  } else {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    dir = (data && data[0] == '/') ? std::string(data) + "/netcask/webfiles/"
                                   : std::string(home ? home : ".") + "/.local/share/netcask/webfiles/";
  }
  if (dir.back() != '/') dir += '/';
  setenv("KX_WEBFILES_DIR", dir.c_str(), 1);
  for (size_t i = 1; i < dir.size(); i++)
    if (dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0700);
  return dir;
}

std::string ReadPasswordFromTerminal(const std::string& user) {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return "";
  std::fprintf(tty, "Password for %s: ", user.c_str());
  std::fflush(tty);
  termios old{}, quiet{};
  bool restore = tcgetattr(fileno(tty), &old) == 0;
  if (restore) {
    quiet = old;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
  }
  char buf[128] = "";
  if (std::fgets(buf, sizeof buf, tty) == nullptr) buf[0] = '\0';
  if (restore) tcsetattr(fileno(tty), TCSAFLUSH, &old);
  std::fprintf(tty, "\n");
  std::fclose(tty);
  buf[std::strcspn(buf, "\r\n")] = '\0';
  return buf;
}

// "NAME:PASSWORD", the password coming from the command line, a variable or
// the terminal; empty when there are no credentials.
std::string Credentials(const Options& o) {
  if (o.user.empty()) return "";
  if (o.user.find(':') != std::string::npos) return o.user;
  std::string password;
  if (!o.passwordEnv.empty()) {
    const char* v = std::getenv(o.passwordEnv.c_str());
    password = v ? v : "";
  } else {
    password = ReadPasswordFromTerminal(o.user);
  }
  return o.user + ":" + password;
}

const char* StateName(int32_t state) {
  static const char* names[] = {"",          "started",   "resolving", "connecting", "sending",
                                "receiving", "finishing", "failed",    "done"};
  return state >= 1 && state <= 8 ? names[state] : "waiting";
}

const char* ResultWords(int32_t result) {
  switch (result) {
    case WEBDLM_OK: return "done";
    case WEBDLM_CONNECT_FAILED: return "could not connect to the server, or the connection was lost";
    case WEBDLM_STORE_FAILED: return "the document could not be stored in the local file";
    case WEBDLM_SERVER_REFUSED: return "the server refused the request or sent a reply that cannot be used";
    case WEBDLM_AUTH_REQUIRED: return "the server or proxy requires authorisation";
    case WEBDLM_NOT_FINISHED: return "the transfer did not finish";
    default: return "the request failed";
  }
}

// Why the library says the transfer of url failed ("404 Not Found",
// "connection refused"), read from the protocol module's "last_failure"
// value when that names this URL; "" when there is none.
std::string FailureText(const std::string& url) {
  int index = -1;
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)
    index = 0;
  else if (url.rfind("ftp://", 0) == 0)
    index = 1;
  else if (url.rfind("gopher://", 0) == 0)
    index = 2;
  if (index < 0) return "";
  std::vector<char> buffer(4400, '\0');
  if (webDlm_getOption(index, "last_failure", buffer.data(), int32_t(buffer.size())) != 0) return "";
  std::string value = buffer.data();
  size_t tab = value.find('\t');
  if (tab == std::string::npos || tab == 0 || value.substr(tab + 1) != url) return "";
  return value.substr(0, tab);
}

std::string HumanBytes(double n) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int u = 0;
  while (n >= 1024 && u < 3) {
    n /= 1024;
    u++;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, u ? "%.1f %s" : "%.0f %s", n, units[u]);
  return buf;
}

std::string HttpTime(int64_t t) {
  if (t <= 0) return "unknown";
  time_t tt = (time_t)t;
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&tt));
  return buf;
}

double Seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The progress line: on a terminal a bar redrawn in place, otherwise a plain
// line for each change of state.
void ShowProgress(bool terminal, int32_t received, int32_t total, int32_t state, double elapsed,
                  int32_t* lastState) {
  if (terminal) {
    double rate = elapsed > 0 ? received / elapsed : 0;
    char bar[32] = "";
    if (total > 0) {
      int filled = (int)(20.0 * received / total);
      if (filled > 20) filled = 20;
      for (int i = 0; i < 20; i++) bar[i] = i < filled ? '#' : '.';
      bar[20] = '\0';
    }
    std::fprintf(stderr, "\r  %-10s [%-20s] %s / %s  %s/s   ", StateName(state), bar,
                 HumanBytes(received).c_str(), total > 0 ? HumanBytes(total).c_str() : "?",
                 HumanBytes(rate).c_str());
    std::fflush(stderr);
  } else if (state != *lastState) {
    if (total > 0)
      std::fprintf(stderr, "  %s: %d of %d bytes\n", StateName(state), received, total);
    else
      std::fprintf(stderr, "  %s: %d bytes, total size not known yet\n", StateName(state), received);
  }
  *lastState = state;
}

// The time for --if-newer: the document time this tool stores as the cache
// entry's stamp, else the local file's modification time; for a file named
// with --output, which the entry does not describe, that file's own time.
// 0 (fetch in full) when the local file is gone, as there is nothing to keep then.
int32_t CachedTime(const std::string& url, const std::string& localPath, bool ownFile) {
  struct stat st;
  if (stat(localPath.c_str(), &st) != 0) return 0;
  if (ownFile) return (int32_t)st.st_mtime;
  char path[256] = "";
  int32_t retention = 0, stamp = 0;
  weblFile_findLocalInfoForURL(path, &retention, &stamp, nullptr, url.c_str());
  if (path[0] == '\0') return 0;
  if (stamp > 1) return stamp;
  return (int32_t)st.st_mtime;
}

// Fetches one URL; true on success. A document recorded in the cache has its
// URL added to *recorded.
bool Fetch(const Options& o, const std::string& url, const std::string& credentials, bool terminal,
           std::vector<std::string>* recorded) {
  std::string localPath;
  if (o.method == "PUT") {
    localPath = o.putFile;
  } else if (o.method == "GET") {
    if (!o.output.empty()) {
      localPath = o.output;
    } else {
      char name[256] = "";
      weblFile_getLocalFileName(name, url.c_str());
      if (name[0] == '\0') {
        std::fprintf(stderr, "%s: no local file name can be made for this URL\n", url.c_str());
        return false;
      }
      localPath = name;
    }
  }
  int32_t notAfter = (o.ifNewer && o.method == "GET") ? CachedTime(url, localPath, !o.output.empty()) : 0;

  WebDlmJob job =
      webDlm_urlRequestBegin(o.method.c_str(), url.c_str(), localPath.empty() ? nullptr : localPath.c_str(),
                             credentials.empty() ? nullptr : credentials.c_str(), 0, notAfter);
  if (job == 0) {
    std::fprintf(stderr, "%s: the request could not be started\n", url.c_str());
    return false;
  }
  if (!o.quiet) std::fprintf(stderr, "%s %s\n", o.method.c_str(), url.c_str());

  double start = Seconds();
  // The job's total becomes its received count when it is done, so the size
  // a HEAD learnt from the headers is kept from the polls before that.
  int32_t received = 0, total = 0, state = 0, lastState = -1, sizeSeen = 0;
  bool timedOut = false, tooLarge = false;
  for (;;) {
    if (webDlm_getUrlProgress(job, &received, &total, &state) != WEBDLM_OK) break;
    if (total > sizeSeen) sizeSeen = total;
    if (!o.quiet) ShowProgress(terminal, received, total, state, Seconds() - start, &lastState);
    if (state == JOB_FAILED || state == JOB_DONE) break;
    if (!timedOut && Seconds() - start > o.timeoutSeconds) {
      timedOut = true;
      webDlm_stopBrowser(job);
    }
    if (o.maxSize > 0 && !tooLarge && o.method == "GET" && (received > o.maxSize || total > o.maxSize)) {
      tooLarge = true;
      webDlm_stopBrowser(job);
    }
    // With a size limit the polls come often, so little arrives past it.
    usleep(o.maxSize > 0 ? 2000 : 20000);
  }
  if (!o.quiet && terminal) std::fprintf(stderr, "\n");
  int32_t lastModified = webDlm_getLastModified(job);
  int32_t result = webDlm_getUrlFinish(job);
  for (int i = 0; result == WEBDLM_NOT_FINISHED && i < 500; i++) {
    usleep(10000);
    result = webDlm_getUrlFinish(job);
  }
  double elapsed = Seconds() - start;
  bool unchanged = result == WEBDLM_OK && notAfter != 0 && lastModified != 0 && lastModified <= notAfter;

  auto stoppedTooLarge = [&] {
    std::printf("%s: stopped: the document is larger than --max-size %" PRId64 " bytes; nothing kept\n",
                url.c_str(), o.maxSize);
    return false;
  };
  if (result != WEBDLM_OK) {
    if (tooLarge) return stoppedTooLarge();
    std::string why = timedOut ? "" : FailureText(url);
    std::printf("%s: failed: %s%s\n", url.c_str(), why.empty() ? ResultWords(result) : why.c_str(),
                timedOut ? " (timed out)" : "");
    return false;
  }
  if (o.method == "HEAD") {
    std::string size = "size unknown";
    if (sizeSeen > 0) size = HumanBytes(sizeSeen) + " (" + std::to_string(sizeSeen) + " bytes)";
    std::printf("%s: %s, last modified %s\n", url.c_str(), size.c_str(), HttpTime(lastModified).c_str());
  } else if (o.method == "PUT") {
    std::printf("%s: sent %s\n", url.c_str(), localPath.c_str());
  } else if (o.method == "GET") {
    struct stat st;
    if (stat(localPath.c_str(), &st) != 0) {
      // A success must leave the document in its file; never record one that is not there.
      std::printf("%s: failed: the library reported success but %s does not exist\n", url.c_str(),
                  localPath.c_str());
      return false;
    }
    int64_t size = int64_t(st.st_size);
    if (o.maxSize > 0 && size > o.maxSize && !unchanged) {
      std::remove(localPath.c_str());
      return stoppedTooLarge();
    }
    if (unchanged) {
      std::printf("%s: unchanged since %s, %s\n", url.c_str(), HttpTime(lastModified).c_str(),
                  localPath.c_str());
    } else {
      std::printf("%s: %s in %.2f s -> %s\n", url.c_str(), HumanBytes(size).c_str(), elapsed,
                  localPath.c_str());
    }
    // A document larger than the whole cache would be evicted the moment it
    // is recorded, deleting what was just fetched: keep it, unrecorded.
    if (o.output.empty() && size > kCacheLimitBytes)
      std::printf("  larger than the cache limit of %s: kept, not recorded in the cache\n",
                  HumanBytes(kCacheLimitBytes).c_str());
    else if (o.output.empty()) {
      weblFile_addEntry(url.c_str(), localPath.c_str(), o.retention, lastModified, int32_t(size), 0);
      if (o.retention != 2) recorded->push_back(url);  // retention 2 leaves the index at exit
    }
  } else {
    std::printf("%s: %s\n", url.c_str(), ResultWords(result));
  }
  return true;
}

// Prints the index file as it stands on disk.
// The URLs the index file on disk records.
std::set<std::string> IndexedUrls(const std::string& dir) {
  std::set<std::string> urls;
  std::ifstream in(dir + "webfiles.idx");
  std::string line;
  while (std::getline(in, line)) {
    size_t end = line.find_first_of(" \t");
    if (end != std::string::npos && end > 0) urls.insert(line.substr(0, end));
  }
  return urls;
}

int ListIndex(const std::string& dir) {
  std::string path = dir + "webfiles.idx";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    std::printf("no cache index at %s\n", path.c_str());
    return 0;
  }
  char url[1024], local[256];
  int retention;
  unsigned stamp, size, touched;
  int n = 0;
  while (std::fscanf(f, "%1023s %255s %d %x %x %x", url, local, &retention, &stamp, &size, &touched) == 6) {
    time_t t = (time_t)touched;
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&t));
    std::printf("%s\n    %s  %s  %s  retention %d\n", url, local, HumanBytes(size).c_str(), when, retention);
    n++;
  }
  std::fclose(f);
  std::printf("%d entr%s in %s\n", n, n == 1 ? "y" : "ies", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) return 2;
  std::string dir = WebFilesDir();
  if (o.list) return ListIndex(dir);

  std::string credentials = Credentials(o);
  if (webDlm_initialize() != WEBDLM_OK) {
    std::fprintf(stderr, "netcask-get: the download library could not start its browser thread\n");
    return 1;
  }
  bool ok = true;
  for (const auto& s : o.settings) {
    if (webDlm_setOption(s.index, s.key.c_str(), s.value.c_str()) != 0) {
      std::fprintf(stderr, "netcask-get: option %d %s could not be set\n", s.index, s.key.c_str());
      ok = false;
    }
  }
  bool terminal = isatty(fileno(stderr)) != 0;
  std::vector<std::string> recorded;
  for (const std::string& url : o.urls) ok = Fetch(o, url, credentials, terminal, &recorded) && ok;
  webDlm_unload();
  // The library's unload reports nothing, also when the index could not be
  // saved (a full disk): read the index back and say what it lacks.
  if (!recorded.empty()) {
    std::set<std::string> indexed = IndexedUrls(dir);
    for (const std::string& url : recorded) {
      if (indexed.count(url)) continue;
      std::fprintf(stderr,
                   "netcask-get: %s: the download is not in the cache index %swebfiles.idx "
                   "(the index could not be saved?); the file stays but is not counted by the cache\n",
                   url.c_str(), dir.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
