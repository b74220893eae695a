// Command-line parsing for vxs-convert, and the standard view table.
#include "tools/vxs-convert/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/system/vec3d.h"
#include "tools/common/option_table.h"

namespace {

// Turns the command line into a ConvertOptions and holds the table of named view directions.
// ParseOptions resets the options, sets the default camera and runs ScanOptions over kGrammar,
// whose handlers store each value through ConvertScan. Checks that span several options, and
// defaults that depend on the input name, come after the scan. --view and --camera share
// ParseViewSpec, which tries the table before reading number triples. Failures come back as a
// false or OPTION_FAIL result with a message.
const ViewRequest kStandardViews[8] = {
    {"Top", "", {0, 0, -1}, {0, 1, 0}, true},
    {"Bottom", "", {0, 0, 1}, {0, -1, 0}, true},
    {"Front", "", {0, 1, 0}, {0, 0, 1}, true},
    {"Back", "", {0, -1, 0}, {0, 0, 1}, true},
    {"Right", "", {-1, 0, 0}, {0, 0, 1}, true},
    {"Left", "", {1, 0, 0}, {0, 0, 1}, true},
    {"Isometric",
     "",
     {0.5773502692, 0.5773502692, -0.5773502692},
     {0.4082482904, 0.4082482904, 0.8164965809},
     true},
    {"Right Isometric",
     "",
     {-0.5773502692, 0.5773502692, -0.5773502692},
     {-0.4082482904, 0.4082482904, 0.8164965809},
     true},
};

// Makes names comparable: "Right-Isometric" and "right_isometric" both become "right isometric".
std::string Folded(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '-' || c == '_') c = ' ';
    // The cast matters because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    out += (char)std::tolower((unsigned char)c);
  }
  return out;
}

// Accepts a decimal number that fills the whole string and lies in lo to hi, both included. On
// failure *value keeps its old content.
bool ParseInt(const std::string& s, long lo, long hi, long* value) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would look
  // like a new one.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  // *end is non-zero when text follows the number: "24x" stops at the x and is refused.
  if (errno || *end || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Reads "X,Y,Z" as in "0,0,-1". On failure out may already hold the first numbers, so callers must
// not use it then.
bool ParseTriple(const std::string& s, double out[3]) {
  const char* p = s.c_str();
  for (int i = 0; i < 3; i++) {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    // end == p means no number was found. The finite test refuses "inf", "nan" and values that
    // overflow, such as 1e999.
    if (end == p || !std::isfinite(v)) return false;
    out[i] = v;
    p = end;
    if (i < 2) {
      if (*p != ',') return false;
      p++;
    }
  }
  // Anything after the third number fails the parse: "1,2,3,4" leaves ",4".
  return *p == 0;
}

// Splits at ':' into at most max parts; the last part keeps any further colons.
std::vector<std::string> SplitColons(const std::string& s, size_t max) {
  // With max 3, "a:b:c:d" gives "a", "b" and "c:d". The result has at least one part, since an
  // empty string gives one empty part, so callers may read parts[0].
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() + 1 < max) {
    size_t c = s.find(':', start);
    if (c == std::string::npos) break;
    parts.push_back(s.substr(start, c - start));
    start = c + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

// The defaults quoted here repeat the initial values in ConvertOptions, such as depth 24,
// deflection 0.001 and timeout 60. Change both together, and add a line here for each new row in
// kRows.
const char kUsage[] =
    "usage: vxs-convert [options] INPUT OUTPUT.vxs\n"
    "       vxs-convert --info FILE.vxs\n"
    "\n"
    "Turns a mesh file (OBJ, STL, PLY, glTF/GLB, 3DS, DAE, OFF; other formats assimp\n"
    "reads are handed to it as well) or a CAD file (STEP, IGES, BREP) into a .vxs\n"
    "scene: header, a camera that\n"
    "frames the model, a palette, the node hierarchy as tagged clumps, polygons\n"
    "with their material colours and CAD levels, a headlight and an ambient light,\n"
    "and saved views.\n"
    "\n"
    "options:\n"
    "  --up z|y               the input's up axis, whatever the file says (default:\n"
    "                         the axis the format or file states, glTF +Y, COLLADA\n"
    "                         its up_axis, STEP +Z; else as it is); y turns +Y onto +Z\n"
    "  --levels mesh|material|node\n"
    "                         one level per mesh (default), per material or per node,\n"
    "                         numbered from 1 in file order (64 at most)\n"
    "  --level NAME=N         polygons of the mesh, node or material NAME go on\n"
    "                         level N (1 to 64); may be repeated; wins over --levels\n"
    "  --views standard       save the eight standard views\n"
    "  --view NAME:VIEW[:perspective|parallel[:DESCRIPTION]]\n"
    "  --view NAME:AX,AY,AZ:UX,UY,UZ[:perspective|parallel[:DESCRIPTION]]\n"
    "                         save a view looking along a standard view's direction\n"
    "                         or along (AX, AY, AZ) with (UX, UY, UZ) up; may be\n"
    "                         repeated\n"
    "  --camera VIEW          the view the file opens in, a standard view name or\n"
    "                         AX,AY,AZ:UX,UY,UZ (default isometric)\n"
    "  --title TEXT           header text 1 (default \"vxs-convert\")\n"
    "  --comment TEXT         header text 3 (default the input's file name)\n"
    "  --reference TEXT       the reference text (default the input's file name)\n"
    "  --depth BITS           the pixel depth the file is made for (default 24)\n"
    "  --device-dependent     the file may only be shown at exactly that depth\n"
    "  --deflection F         CAD tessellation: the largest distance of a facet from\n"
    "                         the surface, as a fraction of the model's size\n"
    "                         (default 0.001)\n"
    "  --max-memory MB        memory the importer may use (default the larger of\n"
    "                         2048 and 64 times the input's size, at most half of\n"
    "                         the machine's memory)\n"
    "  --import-timeout S     seconds the importer may go without progress before it\n"
    "                         is stopped (default 60)\n"
    "  --progress, --no-progress\n"
    "                         progress on stderr (default: for large inputs when\n"
    "                         stderr is a terminal)\n"
    "  -v, --verbose          list the clumps written with their tags (for scripts)\n"
    "  --info FILE            list a .vxs file's chunks, header, counts, levels and\n"
    "                         saved views; say what is wrong with a damaged file\n"
    "  -h, --help             this text\n"
    "  --version              the program's version\n";

}  // namespace

const char* UsageText() { return kUsage; }

// Must match the length of kStandardViews.
int StandardViewCount() { return 8; }

// The index is not checked: it must be from 0 to StandardViewCount() - 1. The reference is to the
// static table, so it stays valid for the whole run.
const ViewRequest& StandardView(int index) { return kStandardViews[index]; }

// Folds both sides before comparing. A match overwrites the whole request, its name included; with
// no match *view is left alone.
bool FindStandardView(const std::string& name, ViewRequest* view) {
  std::string want = Folded(name);
  for (const ViewRequest& v : kStandardViews) {
    if (Folded(v.name) == want) {
      *view = v;
      return true;
    }
  }
  return false;
}

// Direction part of a view: a standard view name, or AT:UP triples. Gives
// the number of parts used (1 or 2), 0 on failure.
static int ParseDirection(const std::vector<std::string>& parts, size_t first, ViewRequest* view,
                          std::string* error) {
  if (first >= parts.size() || parts[first].empty()) {
    *error = "a view direction is missing";
    return 0;
  }
  // Looked up into a local copy so that only the two directions are taken over and the name the
  // user gave the view survives.
  ViewRequest standard;
  if (FindStandardView(parts[first], &standard)) {
    std::memcpy(view->lookAt, standard.lookAt, sizeof view->lookAt);
    std::memcpy(view->lookUp, standard.lookUp, sizeof view->lookUp);
    return 1;
  }
  // The name lookup has failed, so two parts are needed here, one triple for the direction and one
  // for up.
  if (first + 1 >= parts.size() || !ParseTriple(parts[first], view->lookAt) ||
      !ParseTriple(parts[first + 1], view->lookUp)) {
    *error = "\"" + parts[first] + "\" is neither a standard view nor AX,AY,AZ:UX,UY,UZ";
    return 0;
  }
  // The up direction must not be parallel to the look-at direction.
  const Vec3d at = {view->lookAt[0], view->lookAt[1], view->lookAt[2]};
  const Vec3d up = {view->lookUp[0], view->lookUp[1], view->lookUp[2]};
  double a = Length(at), u = Length(up);
  // The cross product's length is |at| * |up| * sin(angle), so dividing out the lengths makes the
  // test independent of scale. It refuses angles within about a millionth of a radian of parallel
  // or opposite: (0,0,-1) with up (0,0,1) gives a zero cross product.
  if (a < 1e-12 || u < 1e-12 || Length(Cross(at, up)) < 1e-6 * a * u) {
    *error = "the up direction must be non-zero and not along the look-at direction";
    return 0;
  }
  return 2;
}

// Works from left to right: name, direction, then the optional projection and description. *view
// is reset first, so fields not given hold their defaults, and after a failure it may be partly
// filled.
bool ParseViewSpec(const std::string& text, ViewRequest* view, std::string* error) {
  *view = ViewRequest();
  // Name, two triples, projection and description make five parts at most; further colons belong
  // to the description and are put back below.
  std::vector<std::string> parts = SplitColons(text, 6);
  view->name = parts[0];
  if (view->name.empty()) {
    *error = "--view " + text + ": the view needs a name";
    return false;
  }
  if (view->name.size() > 255) {
    *error = "--view: the name is longer than 255 bytes";
    return false;
  }
  std::string why;
  int used = ParseDirection(parts, 1, view, &why);
  if (!used) {
    *error = "--view " + text + ": " + why;
    return false;
  }
  // Skips the name and the one or two parts that ParseDirection used.
  size_t next = 1 + used;
  // What follows the direction: a projection word, then the description,
  // which may itself hold colons.
  std::string rest;
  // For "Door:top:parallel:a:b" one direction part was used, so next is 2 and rest becomes
  // "parallel:a:b". The word is then "parallel" and the description "a:b".
  for (size_t i = next; i < parts.size(); i++) rest += (i > next ? ":" : "") + parts[i];
  // A trailing colon, as in "Door:top:", also leaves rest empty and keeps the default projection.
  // A description cannot be given without a projection word before it.
  if (!rest.empty()) {
    size_t c = rest.find(':');
    // Without a colon c is npos, and substr then takes all of rest.
    std::string word = Folded(rest.substr(0, c));
    if (word == "perspective")
      view->perspective = true;
    else if (word == "parallel")
      view->perspective = false;
    else {
      *error = "--view " + text + ": expected perspective or parallel, not \"" + rest.substr(0, c) + "\"";
      return false;
    }
    if (c != std::string::npos) view->description = rest.substr(c + 1);
  }
  if (view->description.size() > 255) {
    *error = "--view: the description is longer than 255 bytes";
    return false;
  }
  return true;
}

namespace {

// What the scan keeps beside the options: the file names and which header
// texts were given (the others default to the input's name).
struct ConvertScan {
  // Not owned: points at the caller's options and must be set before the scan starts.
  ConvertOptions* o = nullptr;
  std::vector<std::string> positional;
  // Separate flags, so that a text given as empty stays empty instead of being replaced by the
  // file name.
  bool commentSet = false, referenceSet = false;
};

using Row = OptionRow<ConvertScan>;

// Sets the message and gives the failing result in one step, so handlers can return it directly.
OptionResult Fail(std::string& error, std::string message) {
  error = std::move(message);
  return OPTION_FAIL;
}

// Once this flag is set ParseOptions succeeds without looking at file names, so --help works
// alone.
OptionResult Help(ConvertScan& s, const std::string&, std::string&) {
  s.o->showHelp = true;
  return OPTION_STOP;
}

OptionResult Version(ConvertScan& s, const std::string&, std::string&) {
  s.o->showVersion = true;
  return OPTION_STOP;
}

// The file arrives as the option's own value, not as a positional name, which is why ParseOptions
// wants no positional names in this mode.
OptionResult Info(ConvertScan& s, const std::string& v, std::string&) {
  s.o->infoMode = true;
  s.o->input = v;
  return OPTION_NEXT;
}

// upGiven records that yUp is a real choice; without it yUp's false would be taken for a request
// for Z up.
OptionResult Up(ConvertScan& s, const std::string& v, std::string& error) {
  s.o->upGiven = true;
  if (Folded(v) == "z")
    s.o->yUp = false;
  else if (Folded(v) == "y")
    s.o->yUp = true;
  else
    return Fail(error, "--up takes z or y, not \"" + v + "\"");
  return OPTION_NEXT;
}

OptionResult Levels(ConvertScan& s, const std::string& v, std::string& error) {
  if (v == "mesh")
    s.o->levelScheme = LEVELS_BY_MESH;
  else if (v == "material")
    s.o->levelScheme = LEVELS_BY_MATERIAL;
  else if (v == "node")
    s.o->levelScheme = LEVELS_BY_NODE;
  else
    return Fail(error, "--levels takes mesh, material or node, not \"" + v + "\"");
  return OPTION_NEXT;
}

// Splits at the last '=', so a name may hold one itself: "a=b=3" is level 3 for "a=b". An empty
// name is refused. Rules are kept in the order they come, which AssignLevels relies on when
// several match.
OptionResult Level(ConvertScan& s, const std::string& v, std::string& error) {
  size_t eq = v.rfind('=');
  long n = 0;
  if (eq == std::string::npos || eq == 0 || !ParseInt(v.substr(eq + 1), 1, 64, &n))
    return Fail(error, "--level takes NAME=N with N from 1 to 64, not \"" + v + "\"");
  s.o->levelRules.push_back({v.substr(0, eq), (int)n});
  return OPTION_NEXT;
}

OptionResult Views(ConvertScan& s, const std::string& v, std::string& error) {
  if (v != "standard") return Fail(error, "--views takes standard, not \"" + v + "\"");
  s.o->standardViews = true;
  return OPTION_NEXT;
}

// Parses into a local, so a bad value adds nothing to the list.
OptionResult View(ConvertScan& s, const std::string& v, std::string& error) {
  ViewRequest view;
  if (!ParseViewSpec(v, &view, &error)) return OPTION_FAIL;
  s.o->views.push_back(view);
  return OPTION_NEXT;
}

// Reuses the --view parser by putting a placeholder name in front, so the camera also accepts a
// projection word.
OptionResult Camera(ConvertScan& s, const std::string& v, std::string& error) {
  ViewRequest view;
  // The parser's message starts with "--view camera:...", which the user never typed. The text up
  // to the first ": " is cut off and replaced by the --camera form.
  if (!ParseViewSpec("camera:" + v, &view, &error))
    return Fail(error, "--camera " + v + ": " + error.substr(error.find(": ") + 2));
  // Replaces the default isometric camera as a whole.
  s.o->camera = view;
  return OPTION_NEXT;
}

// Needs no flag like the two below, because its default is a fixed text already in the options.
OptionResult Title(ConvertScan& s, const std::string& v, std::string&) {
  s.o->title = v;
  return OPTION_NEXT;
}

OptionResult Comment(ConvertScan& s, const std::string& v, std::string&) {
  s.o->comment = v;
  s.commentSet = true;
  return OPTION_NEXT;
}

OptionResult Reference(ConvertScan& s, const std::string& v, std::string&) {
  s.o->reference = v;
  s.referenceSet = true;
  return OPTION_NEXT;
}

OptionResult Depth(ConvertScan& s, const std::string& v, std::string& error) {
  long n = 0;
  if (!ParseInt(v, 1, 64, &n))
    return Fail(error, "--depth takes a number of bits from 1 to 64, not \"" + v + "\"");
  s.o->pixelDepth = (int)n;
  return OPTION_NEXT;
}

OptionResult DeviceDependent(ConvertScan& s, const std::string&, std::string&) {
  s.o->deviceDependent = true;
  return OPTION_NEXT;
}

OptionResult Verbose(ConvertScan& s, const std::string&, std::string&) {
  s.o->verbose = true;
  return OPTION_NEXT;
}

// The lower limit of 16 also keeps out 0, which in maxMemory means the importer's default.
OptionResult MaxMemory(ConvertScan& s, const std::string& v, std::string& error) {
  long n = 0;
  if (!ParseInt(v, 16, 1L << 40, &n))
    return Fail(error, "--max-memory takes a number of megabytes (16 or more), not \"" + v + "\"");
  // Megabytes to bytes: 2048 becomes 2147483648. Widening before the shift keeps the result in 64
  // bits.
  s.o->maxMemory = uint64_t(n) << 20;
  return OPTION_NEXT;
}

// A number above 0 (and at most `most`), else false.
bool PositiveNumber(const std::string& v, double most, double* out) {
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  // Trailing text fails, so "60s" is refused. *out is written only on success, so the option keeps
  // its default otherwise.
  if (v.empty() || *end || !std::isfinite(d) || d <= 0 || d > most) return false;
  *out = d;
  return true;
}

OptionResult ImportTimeout(ConvertScan& s, const std::string& v, std::string& error) {
  // HUGE_VAL means no upper limit; an infinite value is still refused by the finite test.
  if (!PositiveNumber(v, HUGE_VAL, &s.o->importTimeout))
    return Fail(error, "--import-timeout takes a number of seconds above 0, not \"" + v + "\"");
  return OPTION_NEXT;
}

OptionResult Deflection(ConvertScan& s, const std::string& v, std::string& error) {
  if (!PositiveNumber(v, 0.5, &s.o->deflection))
    return Fail(error, "--deflection takes a fraction above 0 and at most 0.5, not \"" + v + "\"");
  return OPTION_NEXT;
}

// Together with NoProgress this replaces the automatic setting of -1; both write the same field,
// so the one run last decides.
OptionResult Progress(ConvertScan& s, const std::string&, std::string&) {
  s.o->progress = 1;
  return OPTION_NEXT;
}

OptionResult NoProgress(ConvertScan& s, const std::string&, std::string&) {
  s.o->progress = 0;
  return OPTION_NEXT;
}

// Each row gives the long name, a short form or null, whether a value follows, and the handler.
// The flag must agree with the handler: those marked false ignore their value argument.
const Row kRows[] = {
    {"--help", "-h", false, Help},
    {"--version", nullptr, false, Version},
    {"--info", nullptr, true, Info},
    {"--up", nullptr, true, Up},
    {"--levels", nullptr, true, Levels},
    {"--level", nullptr, true, Level},
    {"--views", nullptr, true, Views},
    {"--view", nullptr, true, View},
    {"--camera", nullptr, true, Camera},
    {"--title", nullptr, true, Title},
    {"--comment", nullptr, true, Comment},
    {"--reference", nullptr, true, Reference},
    {"--depth", nullptr, true, Depth},
    {"--device-dependent", nullptr, false, DeviceDependent},
    {"--verbose", "-v", false, Verbose},
    {"--max-memory", nullptr, true, MaxMemory},
    {"--import-timeout", nullptr, true, ImportTimeout},
    {"--deflection", nullptr, true, Deflection},
    {"--progress", nullptr, false, Progress},
    {"--no-progress", nullptr, false, NoProgress},
};

// A lone "-" is a file name.
bool IsOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

std::string Unknown(const std::string& a) { return "unknown option " + a; }

// Takes any number of names; ParseOptions checks the count afterwards, since it depends on the
// mode.
OptionResult Positional(ConvertScan& s, const std::string& a, std::string&) {
  s.positional.push_back(a);
  return OPTION_NEXT;
}

// The row count comes from the array's size, so a new row needs no change here.
const OptionGrammar<ConvertScan> kGrammar = {kRows, int(sizeof kRows / sizeof kRows[0]), IsOption, Unknown,
                                             Positional};

}  // namespace

bool ParseOptions(int argc, char** argv, ConvertOptions* o, std::string* error) {
  *o = ConvertOptions();
  // Must come after the reset and before the scan, so that --camera can override it.
  FindStandardView("isometric", &o->camera);
  ConvertScan scan;
  scan.o = o;
  if (!ScanOptions(argc, argv, kGrammar, scan, *error)) return false;
  // Comes before all other checks, so that help and version work without file names.
  if (o->showHelp || o->showVersion) return true;
  const std::vector<std::string>& positional = scan.positional;
  bool commentSet = scan.commentSet, referenceSet = scan.referenceSet;
  // Checks only what the user gave, as the file name defaults are filled in later. A text that is
  // too long is an error, while a long file name is shortened.
  for (const std::string* t : {&o->title, &o->comment, &o->reference}) {
    if (t->size() > 255) {
      *error = "header texts are at most 255 bytes";
      return false;
    }
  }
  // Info mode ends here and leaves output empty.
  if (o->infoMode) {
    if (!positional.empty()) {
      *error = "--info takes one file and nothing else";
      return false;
    }
    return true;
  }
  if (positional.size() != 2) {
    *error = positional.size() < 2 ? "an input and an output file are needed" : "too many file names";
    return false;
  }
  o->input = positional[0];
  o->output = positional[1];
  // Keeps what follows the last slash: "models/a.obj" gives "a.obj", and a name without a slash is
  // used whole.
  size_t slash = o->input.find_last_of('/');
  std::string base = slash == std::string::npos ? o->input : o->input.substr(slash + 1);
  // Keeps the default within the same 255-byte limit that given texts must meet.
  if (base.size() > 255) base.resize(255);
  if (!commentSet) o->comment = base;
  if (!referenceSet) o->reference = base;
  return true;
}
