// vxrender's option parser (see render_options.h).
#include "tools/vxrender/render_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tools/common/option_table.h"
#include "vxview/navigation/navigation.h"

namespace {

// The whole string must be one decimal number in lo..hi: "12x" stops strtol at 'x' and is refused.
// On failure out keeps its old value, so a caller must test the result before reading it.
bool ToInt(const std::string& s, long lo, long hi, long& out) {
  // strtol turns "" into 0 with end at the terminator, which would pass as a valid 0 wherever
  // lo..hi includes 0.
  if (s.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Same contract as ToInt. errno is not needed: an overflow comes back as a huge value that the
// range test refuses.
bool ToDouble(const std::string& s, double lo, double hi, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Written as a negated "inside" test because strtod accepts "nan", and NaN compares false both
  // ways; v < lo || v > hi would let it through.
  if (*end != '\0' || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

// "1,3-5,64" into the two level words.
bool ParseLevelList(const std::string& list, uint32_t& low, uint32_t& high) {
  // Both words are cleared first and filled item by item, so after a false return they may hold
  // the items before the bad one.
  low = high = 0;
  if (list.empty()) return false;
  size_t start = 0;
  // The test is <= so that a trailing comma is noticed: "1," leaves start at 2, equal to the size,
  // and the empty item found there is refused by ToInt.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Only the first dash splits the item: "3-5-7" gives "3" and "5-7", and the second part fails
    // in ToInt, as does the empty first part of "-5".
    size_t dash = item.find('-');
    long a, b;
    if (dash == std::string::npos) {
      if (!ToInt(item, 1, 64, a)) return false;
      b = a;
    } else if (!ToInt(item.substr(0, dash), 1, 64, a) || !ToInt(item.substr(dash + 1), 1, 64, b) || b < a) {
      return false;
    }
    // Levels 1..32 are bits 0..31 of low, 33..64 the same bits of high. "1,3-5,64" gives low 0x1D
    // (bits 0, 2, 3, 4) and high 0x80000000. Repeated or overlapping items only set the same bits
    // again.
    for (long l = a; l <= b; ++l) {
      if (l <= 32)
        low |= 1u << (l - 1);
      else
        high |= 1u << (l - 33);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

// Exact, case-sensitive match. 0 stands for "no such view", and also for "no view asked for" in
// standardView, so a command listed here must not be 0.
int StandardViewByName(const std::string& name) {
  static const struct {
    const char* name;
    int command;
  } kNames[] = {
      {"front", CMD_VIEW_FRONT}, {"back", CMD_VIEW_BACK}, {"top", CMD_VIEW_TOP}, {"bottom", CMD_VIEW_BOTTOM},
      {"right", CMD_VIEW_RIGHT}, {"left", CMD_VIEW_LEFT}, {"iso", CMD_VIEW_ISO}, {"riso", CMD_VIEW_RISO},
  };
  for (const auto& n : kNames)
    if (name == n.name) return n.command;
  return 0;
}

// The limits quoted here are written again in the handlers below (16..8192 in Size and Thumbnail,
// 20..1000 in Lens), so a change to one has to be made in both.
const char* RenderUsage() {
  return "usage: vxrender FILE.vxs -o OUT.png [options]\n"
         "       vxrender FILE.vxs --script FILE.vxa --frames DIR [options]\n"
         "options:\n"
         "  --view top|bottom|front|back|right|left|iso|riso   a standard view\n"
         "  --saved N            saved view N of the file (numbered from 0)\n"
         "  --fit                fit the scene into the view\n"
         "  --lens F|off         lens of focal length F mm (20..1000), or parallel\n"
         "  --size WxH           image size in pixels, each 16..8192, written exactly\n"
         "                       (default 392x329, the viewer's first 3D view)\n"
         "  --thumbnail SIZE     a SIZE x SIZE thumbnail: --size SIZExSIZE --fit\n"
         "  --background R,G,B   background colour, each 0..255\n"
         "  --levels LIST[:off]  levels left on, e.g. 1,3-5; the others are drawn\n"
         "                       half transparent, or hidden with :off\n"
         "  --edges              draw the model's edges (creases, boundaries, CAD edges)\n"
         "  --shading MODE       smooth (the default) or flat shading\n"
         "  --aa 16|1            samples a pixel: 16 draws smooth edges (the\n"
         "                       default), 1 turns anti-aliasing off\n"
         "  --script FILE.vxa    play an animation script ...\n"
         "  --frames DIR         ... writing every frame as DIR/frame0001.png, ...\n"
         "  -h, --help           this text\n"
         "  --version            the program's version\n";
}

namespace {

using Row = OptionRow<RenderOptions>;

// Lets a handler set the message and return in one statement. The message carries no program name
// or newline, as main adds both along with the --help hint.
OptionResult Fail(std::string& error, std::string message) {
  error = std::move(message);
  return OPTION_FAIL;
}

// The flag makes ParseRenderOptions skip its checks for a scene and an output, so --help works
// alone.
OptionResult Help(RenderOptions& o, const std::string&, std::string&) {
  o.help = true;
  return OPTION_STOP;
}

OptionResult Version(RenderOptions& o, const std::string&, std::string&) {
  o.version = true;
  return OPTION_STOP;
}

OptionResult Output(RenderOptions& o, const std::string& v, std::string&) {
  o.outputPath = v;
  return OPTION_NEXT;
}

OptionResult View(RenderOptions& o, const std::string& v, std::string& error) {
  o.standardView = StandardViewByName(v);
  if (!o.standardView) return Fail(error, "unknown view '" + v + "'");
  return OPTION_NEXT;
}

OptionResult Saved(RenderOptions& o, const std::string& v, std::string& error) {
  long n;
  // Only the general limit is checked here. Whether the file holds view N is known once the scene
  // is loaded, and Render checks it then.
  if (!ToInt(v, 0, 14, n)) return Fail(error, "--saved wants a view number 0..14, not '" + v + "'");
  o.savedView = static_cast<int>(n);
  return OPTION_NEXT;
}

// The place of --fit on the command line does not matter: Render fits after it has applied the
// view and the lens.
OptionResult Fit(RenderOptions& o, const std::string&, std::string&) {
  o.fit = true;
  return OPTION_NEXT;
}

OptionResult Lens(RenderOptions& o, const std::string& v, std::string& error) {
  o.lensGiven = true;
  if (v == "off")
    o.lensOff = true;
  else if (!ToDouble(v, 20, 1000, o.focalLength))
    return Fail(error, "--lens wants a focal length 20..1000 or off, not '" + v + "'");
  return OPTION_NEXT;
}

OptionResult Size(RenderOptions& o, const std::string& v, std::string& error) {
  size_t x = v.find('x');
  long w, h;
  // Splitting at the first 'x' leaves "480x2" as the height of "640x480x2", which ToInt refuses.
  if (x == std::string::npos || !ToInt(v.substr(0, x), 16, 8192, w) || !ToInt(v.substr(x + 1), 16, 8192, h))
    return Fail(error, "--size wants WxH with each 16..8192, not '" + v + "'");
  o.width = static_cast<int>(w);
  o.height = static_cast<int>(h);
  return OPTION_NEXT;
}

// As a file manager's thumbnailer calls it: SIZE x SIZE, the whole scene
// fitted into the file's own view.
OptionResult Thumbnail(RenderOptions& o, const std::string& v, std::string& error) {
  long n;
  if (!ToInt(v, 16, 8192, n)) return Fail(error, "--thumbnail wants a size 16..8192, not '" + v + "'");
  // Shares width and height with --size, so whichever comes later decides the size, while fit
  // stays set.
  o.width = o.height = static_cast<int>(n);
  o.fit = true;
  return OPTION_NEXT;
}

OptionResult Background(RenderOptions& o, const std::string& v, std::string& error) {
  long c[3];
  // p2 copies a missing p1 instead of searching on, since npos + 1 wraps to 0 and would find a
  // comma from the start. For "255,128,0" p1 is 3 and p2 is 7, so the middle part is the 3
  // characters from 4, "128".
  size_t p1 = v.find(','), p2 = p1 == std::string::npos ? p1 : v.find(',', p1 + 1);
  // A fourth component ends up in the last part ("3,4") and fails there. The bytes are stored only
  // after the three numbers have passed.
  if (p2 == std::string::npos || !ToInt(v.substr(0, p1), 0, 255, c[0]) ||
      !ToInt(v.substr(p1 + 1, p2 - p1 - 1), 0, 255, c[1]) || !ToInt(v.substr(p2 + 1), 0, 255, c[2]))
    return Fail(error, "--background wants R,G,B with each 0..255, not '" + v + "'");
  o.backgroundGiven = true;
  for (int k = 0; k < 3; ++k) o.background[k] = static_cast<uint8_t>(c[k]);
  return OPTION_NEXT;
}

OptionResult Levels(RenderOptions& o, const std::string& v, std::string& error) {
  std::string list = v;
  // "1,3-5:off" splits into the list "1,3-5" and the mode "off". Without a colon the mode is left
  // alone; a colon with nothing after it is an error.
  size_t colon = v.find(':');
  if (colon != std::string::npos) {
    std::string mode = v.substr(colon + 1);
    list = v.substr(0, colon);
    if (mode == "off")
      o.levelsOffHidden = true;
    else if (mode != "transparent")
      return Fail(error, "--levels mode must be off or transparent, not '" + mode + "'");
  }
  if (!ParseLevelList(list, o.levelsLow, o.levelsHigh))
    return Fail(error, "--levels wants levels 1..64 such as 1,3-5, not '" + list + "'");
  o.levelsGiven = true;
  return OPTION_NEXT;
}

OptionResult Edges(RenderOptions& o, const std::string&, std::string&) {
  o.edges = true;
  return OPTION_NEXT;
}

OptionResult Shading(RenderOptions& o, const std::string& v, std::string& error) {
  if (v != "smooth" && v != "flat") return Fail(error, "--shading wants smooth or flat, not '" + v + "'");
  o.flat = v == "flat";
  return OPTION_NEXT;
}

OptionResult Samples(RenderOptions& o, const std::string& v, std::string& error) {
  // Compared as text, so "016" is refused although it is the same number.
  if (v != "16" && v != "1") return Fail(error, "--aa wants 16 or 1 samples a pixel, not '" + v + "'");
  o.samples = v == "16" ? 16 : 1;
  return OPTION_NEXT;
}

OptionResult Script(RenderOptions& o, const std::string& v, std::string&) {
  o.scriptPath = v;
  return OPTION_NEXT;
}

OptionResult Frames(RenderOptions& o, const std::string& v, std::string&) {
  o.framesDir = v;
  return OPTION_NEXT;
}

// The third column is true for exactly those handlers that read their value argument. A new option
// needs a row here and a line in RenderUsage.
const Row kRows[] = {
    {"--help", "-h", false, Help},
    {"--version", nullptr, false, Version},
    {"-o", nullptr, true, Output},
    {"--view", nullptr, true, View},
    {"--saved", nullptr, true, Saved},
    {"--fit", nullptr, false, Fit},
    {"--lens", nullptr, true, Lens},
    {"--size", nullptr, true, Size},
    {"--thumbnail", nullptr, true, Thumbnail},
    {"--background", nullptr, true, Background},
    {"--levels", nullptr, true, Levels},
    {"--edges", nullptr, false, Edges},
    {"--shading", nullptr, true, Shading},
    {"--aa", nullptr, true, Samples},
    {"--script", nullptr, true, Script},
    {"--frames", nullptr, true, Frames},
};

// A lone "-" counts as an option too. A scene file whose name starts with '-' can be given as
// ./-name.vxs.
bool IsOption(const std::string& a) { return !a.empty() && a[0] == '-'; }

std::string Unknown(const std::string& a) { return "unknown option '" + a + "'"; }

// One scene file.
OptionResult ScenePath(RenderOptions& o, const std::string& a, std::string& error) {
  // An empty path means "none yet", so an empty argument is stored without complaint and ends as
  // "no scene file given".
  if (!o.scenePath.empty())
    return Fail(error, "only one scene file, got '" + o.scenePath + "' and '" + a + "'");
  o.scenePath = a;
  return OPTION_NEXT;
}

// The row count is taken from the array, so adding a row needs no change here.
const OptionGrammar<RenderOptions> kGrammar = {kRows, int(sizeof kRows / sizeof kRows[0]), IsOption, Unknown,
                                               ScenePath};

}  // namespace

// Checks that involve several options wait until the scan is over, so the order of the arguments
// does not affect them. On false, o may be partly filled and only error is of use.
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& o, std::string& error) {
  // Starts from the defaults, so nothing from an earlier parse into the same object remains.
  o = RenderOptions{};
  if (!ScanOptions(argc, argv, kGrammar, o, error)) return false;
  if (o.help || o.version) return true;
  if (o.scenePath.empty()) {
    error = "no scene file given";
    return false;
  }
  // True when exactly one of the two is given.
  if (o.scriptPath.empty() != o.framesDir.empty()) {
    error = "--script and --frames go together";
    return false;
  }
  // With a script -o is optional: Render then writes the still image before the frames if a path
  // was given.
  if (o.outputPath.empty() && o.scriptPath.empty()) {
    error = "no output: give -o OUT.png";
    return false;
  }
  if (o.standardView && o.savedView >= 0) {
    error = "--view and --saved exclude each other";
    return false;
  }
  return true;
}
