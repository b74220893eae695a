// Fonts and text: a face name is matched through fontconfig ("MS Sans
// Serif" finds an installed sans font), glyphs are rendered by FreeType with
// grey-level coverage blended into the framebuffer. Text is UTF-8 (bytes
// that are not valid UTF-8 are taken as Latin-1). DrawText lays out lines
// (breaks, word wrap, alignment, '&' prefixes) and clips to its rectangle.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "platform/desktop/core.h"

namespace desk {

// One font file opened at one size, with ascent and descent in whole pixels. The cache in FontLib
// owns it and font objects with the same request share it, so a font object must not free its
// face.
struct FontFace {
  FT_Face face = nullptr;
  int ascent = 0;
  int descent = 0;
  bool bold = false;  // synthesised when the file is not bold
};

namespace {

struct FontLib {
  FT_Library ft = nullptr;
  FcConfig* fc = nullptr;  // our own configuration, so other users of fontconfig are not disturbed
  // Failed lookups are kept too, as an empty file name, so a missing family is not searched for
  // again.
  std::map<std::string, std::pair<std::string, int>> files;  // request -> file, index
  std::map<std::string, FontFace*> faces;                    // file|index|size|kind -> face
};

FontLib& Lib() {
  static FontLib lib;
  return lib;
}

// Finds the font file for a family and weight, from the cache or through fontconfig. It returns
// false when no file is known, in which case *file is empty.
bool MatchFile(const std::string& family, bool bold, std::string* file, int* index) {
  FontLib& L = Lib();
  std::string key = family + (bold ? "|b" : "|r");
  auto it = L.files.find(key);
  if (it != L.files.end()) {
    *file = it->second.first;
    *index = it->second.second;
    return !file->empty();
  }
  if (!L.fc) L.fc = FcInitLoadConfigAndFonts();
  std::string found;
  int idx = 0;
  if (L.fc) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch: the first applies the configured aliases
    // and the second fills in the properties the pattern leaves open.
    FcConfigSubstitute(L.fc, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(L.fc, pat, &result);
    if (match) {
      FcChar8* f = nullptr;
      // The string belongs to match, so it is copied into found before the pattern is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f) found = reinterpret_cast<char*>(f);
      // The index selects a face inside a font collection; idx keeps its 0 when the pattern has
      // none.
      FcPatternGetInteger(match, FC_INDEX, 0, &idx);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  L.files[key] = {found, idx};
  *file = found;
  *index = idx;
  return !found.empty();
}

// Windows face names that fontconfig has no alias for map to generic families.
std::string FamilyFor(const char* face, uint8_t pitchAndFamily) {
  std::string f = face ? face : "";
  std::string low = f;
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (low.empty() || low == "ms sans serif" || low == "system" || low == "ms shell dlg" || low == "helv") {
    // The family is in the high four bits, so the mask removes the pitch bits before the
    // comparison.
    if ((pitchAndFamily & 0xF0) == FF_ROMAN) return "serif";
    if ((pitchAndFamily & 0xF0) == FF_MODERN) return "monospace";
    // Dialog layouts in dialog units were made for a narrow sans face; Liberation
    // Sans keeps their texts inside their boxes where wider defaults do not.
    // Without it fontconfig falls back to the default sans face.
    return "Liberation Sans";
  }
  if (low == "ms serif" || low == "tms rmn") return "serif";
  if (low == "courier" || low == "fixedsys" || low == "terminal") return "monospace";
  return f;
}

// Next code point of UTF-8 text; invalid bytes are Latin-1.
uint32_t NextChar(const char* s, int len, int* i) {
  auto b = static_cast<unsigned char>(s[*i]);
  if (b < 0x80) {
    ++*i;
    return b;
  }
  // n is the number of continuation bytes the lead byte announces: 0xC3 gives 1, 0xE2 gives 2 and
  // 0xF0 gives 3. A stray continuation byte such as 0x85 gives 0 and ends up as Latin-1.
  int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // The last continuation byte, at *i + n, must lie inside the text; a sequence cut off by the end
  // is read byte by byte as Latin-1.
  if (n && *i + n < len + 0) {
    // The shifted mask keeps the payload bits of the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and
    // (3 << 6) | 0x29 gives 0xE9.
    uint32_t cp = b & (0x3F >> n);
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      auto c = static_cast<unsigned char>(s[*i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      *i += n + 1;
      return cp;
    }
  }
  // A rejected sequence consumes one byte, so the callers' loops still move forward and the bytes
  // after it are tried afresh.
  ++*i;
  return b;
}

// Returns the face of the selected font, looking it up on first use and storing it in the font
// object. Null means no font or no usable file, and the callers handle it.
FontFace* FaceOf(DcObj* dc) {
  GdiObj* f = dc->font;
  if (!f) return nullptr;
  if (!f->face) f->face = FindFace(f->logFont);
  return f->face;
}

}  // namespace

FontFace* FindFace(const LogFont& lf) {
  FontLib& L = Lib();
  if (!L.ft && FT_Init_FreeType(&L.ft) != 0) return nullptr;
  // There are just two weights here: 600 and above is bold, anything lower is regular.
  bool bold = lf.weight >= 600;
  std::string file;
  int index = 0;
  // The second lookup runs when the first finds no file, and overwrites file and index with the
  // generic sans match.
  if (!MatchFile(FamilyFor(lf.faceName, lf.pitchAndFamily), bold, &file, &index) &&
      !MatchFile("sans-serif", bold, &file, &index))
    return nullptr;
  int height = lf.height == 0 ? 13 : lf.height;
  // The sign of height stays in the key because it selects a different kind of sizing: 13 and -13
  // are separate faces. The requested weight is there too, since one file may serve both weights
  // with synthetic bold for one of them.
  std::string key = file + "|" + std::to_string(index) + "|" + std::to_string(height) + (bold ? "b" : "r");
  auto it = L.faces.find(key);
  if (it != L.faces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(L.ft, file.c_str(), index, &face) != 0) return nullptr;
  FT_Size_RequestRec req{};
  // A positive height is the full cell, ascender plus descender; a negative one is the nominal
  // character size, so -13 gives larger glyphs than 13 in a typical font.
  req.type = height > 0 ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
  // FreeType takes sizes in 1/64 pixel, so 13 becomes 832.
  req.height = static_cast<FT_Long>(std::abs(height)) * 64;
  if (FT_Request_Size(face, &req) != 0) FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::abs(height)));
  auto* ff = new FontFace();
  ff->face = face;
  // Metrics are in 1/64 pixel and are rounded up so glyph tops are not cut: 656 is 10.25 pixels,
  // and (656 + 63) >> 6 gives 11. The descender is negative below the baseline, hence the changed
  // sign on the next line.
  ff->ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  ff->descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  // Rounding both parts up can exceed the requested cell. With height 13, ascent 11 and descent 3,
  // descent is cut to 2 so that the line height stays 13.
  if (height > 0 && ff->ascent + ff->descent > height) ff->descent = std::max(0, height - ff->ascent);
  // Bold is synthesised when it was asked for and the matched file does not have it; drawing and
  // measuring both look at this flag.
  ff->bold = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  L.faces[key] = ff;
  return ff;
}

// Releases the faces before the library they were opened from. Font objects keep raw face
// pointers, so none may be used for text afterwards. The reset pointers and empty maps let a later
// FindFace start again.
void FreeFonts() {
  FontLib& L = Lib();
  for (auto& kv : L.faces) {
    FT_Done_Face(kv.second->face);
    delete kv.second;
  }
  L.faces.clear();
  L.files.clear();
  if (L.ft) FT_Done_FreeType(L.ft);
  L.ft = nullptr;
  if (L.fc) FcConfigDestroy(L.fc);
  L.fc = nullptr;
}

Font CreateFontIndirect(const LogFont* lf) {
  if (!IsInitialised() || !lf) return nullptr;
  // The face is resolved before the object is made, so an unusable font fails here with null and
  // leaves no object behind.
  FontFace* face = FindFace(*lf);
  if (!face) return nullptr;
  GdiObj* o = NewObject(GdiKind::Font);
  o->logFont = *lf;
  o->logFont.faceName[sizeof o->logFont.faceName - 1] = 0;
  o->face = face;
  return o;
}

Font CreateFont(int height, const char* faceName, int weight) {
  LogFont lf;
  lf.height = height;
  lf.weight = weight;
  if (faceName) std::strncpy(lf.faceName, faceName, sizeof lf.faceName - 1);
  return CreateFontIndirect(&lf);
}

// Without a face the values are 10 and 3, which add up to the default height of 13, so layout
// still gets a sensible line height.
void FontMetrics(DcObj* dc, int* ascent, int* descent) {
  FontFace* f = FaceOf(dc);
  *ascent = f ? f->ascent : 10;
  *descent = f ? f->descent : 3;
}

// Width of one character in whole pixels, rounded to nearest: 480/64 is 7.5 and becomes 8.
// Synthetic bold adds a pixel for its shifted second pass. DrawTextLine repeats this sum for its
// pen, so the two must be changed together.
static int Advance(FontFace* f, uint32_t cp) {
  if (FT_Load_Char(f->face, cp, FT_LOAD_DEFAULT) != 0) return 0;
  return static_cast<int>((f->face->glyph->advance.x + 32) >> 6) + (f->bold ? 1 : 0);
}

int MeasureText(DcObj* dc, const char* text, int length, bool prefix) {
  FontFace* f = FaceOf(dc);
  if (!f || !text) return 0;
  int w = 0;
  for (int i = 0; i < length;) {
    // With prefix the marker takes no width and the character after it is measured, so "&File" is
    // as wide as "File" and "&&" as wide as one ampersand. A marker at the very end counts as
    // nothing.
    if (prefix && text[i] == '&') {
      ++i;
      if (i >= length) break;
    }
    w += Advance(f, NextChar(text, length, &i));
  }
  return w;
}

// Draws one line with its top left at x, y, given like clip in coordinates relative to the surface
// origin. It returns the measured width even when clipping hides part or all of the text.
int DrawTextLine(DcObj* dc, const Surface& s, int x, int y, const char* text, int length, const Rect* clip,
                 bool prefix) {
  FontFace* f = FaceOf(dc);
  if (!f || !text) return 0;
  Rect c = s.clip;
  if (clip)
    c = RectIntersect(c, Rect{clip->left + s.origin.x, clip->top + s.origin.y, clip->right + s.origin.x,
                              clip->bottom + s.origin.y});
  uint32_t colour = PixelFromColor(dc->textColour);
  int tr = (colour >> 16) & 0xFF, tg = (colour >> 8) & 0xFF, tb = colour & 0xFF;
  int height = f->ascent + f->descent;
  int width = MeasureText(dc, text, length, prefix);
  if (dc->bkMode == OPAQUE) {
    // The opaque background covers the measured text box, clipped, and has to be filled before the
    // glyphs, which blend with what lies under them.
    Rect bg = RectIntersect(
        Rect{x + s.origin.x, y + s.origin.y, x + width + s.origin.x, y + height + s.origin.y}, c);
    uint32_t p = PixelFromColor(dc->bkColour);
    for (int yy = bg.top; yy < bg.bottom; ++yy)
      std::fill(s.pixels + static_cast<size_t>(yy) * s.stride + bg.left,
                s.pixels + static_cast<size_t>(yy) * s.stride + bg.right, p);
  }
  int baseline = y + f->ascent + s.origin.y;
  int pen = x + s.origin.x;
  bool underlineNext = false;
  for (int i = 0; i < length;) {
    if (prefix && text[i] == '&') {
      ++i;
      if (i >= length) break;
      // A doubled marker draws a plain ampersand without an underline; otherwise the next
      // character is underlined.
      underlineNext = text[i] != '&';
    }
    uint32_t cp = NextChar(text, length, &i);
    // A glyph that cannot be loaded is skipped without moving the pen, which agrees with the 0
    // that Advance returns for it.
    if (FT_Load_Char(f->face, cp, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = f->face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    // bitmap_top counts upwards from the baseline: with the baseline at 20 and a top of 9, the
    // first bitmap row lands on row 11.
    int gx = pen + g->bitmap_left, gy = baseline - g->bitmap_top;
    // Synthetic bold draws the same glyph again one pixel to the right, thickening its upright
    // strokes.
    for (int pass = 0; pass < (f->bold ? 2 : 1); ++pass) {
      for (unsigned row = 0; row < bm.rows; ++row) {
        int yy = gy + static_cast<int>(row);
        if (yy < c.top || yy >= c.bottom) continue;
        for (unsigned col = 0; col < bm.width; ++col) {
          int xx = gx + static_cast<int>(col) + pass;
          if (xx < c.left || xx >= c.right) continue;
          int a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col];
          if (!a) continue;
          uint32_t& d = s.pixels[static_cast<size_t>(yy) * s.stride + xx];
          int dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
          // Moves each channel towards the text colour by a/255. Black on white with a = 128 gives
          // 255 + (0 - 255) * 128 / 255 = 127, and a = 255 gives the text colour exactly.
          dr += (tr - dr) * a / 255;
          dg += (tg - dg) * a / 255;
          db += (tb - db) * a / 255;
          d = (static_cast<uint32_t>(dr) << 16) | (static_cast<uint32_t>(dg) << 8) |
              static_cast<uint32_t>(db);
        }
      }
    }
    int adv = static_cast<int>((g->advance.x + 32) >> 6) + (f->bold ? 1 : 0);
    if (underlineNext) {
      // The underline is one pixel high, just below the baseline, and spans the advance of this
      // character.
      int uy = baseline + 1;
      if (uy >= c.top && uy < c.bottom)
        for (int xx = std::max(pen, c.left); xx < std::min(pen + adv, c.right); ++xx)
          s.pixels[static_cast<size_t>(uy) * s.stride + xx] = colour;
      underlineNext = false;
    }
    pen += adv;
  }
  return width;
}

bool TextOut(DC dc, int x, int y, const char* text, int length) {
  if (!dc || !text || !IsInitialised()) return false;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  Surface s;
  // Having no surface to draw on counts as success, so callers cannot tell from the result whether
  // pixels changed.
  if (!ResolveSurface(dc, &s)) return true;
  DrawTextLine(dc, s, x, y, text, length, nullptr, false);
  if (dc->window) MarkDirty(dc->window);
  return true;
}

bool ExtTextOut(DC dc, int x, int y, uint32_t options, const Rect* rect, const char* text, int length) {
  if (!dc || !IsInitialised()) return false;
  if (text && length < 0) length = static_cast<int>(std::strlen(text));
  Surface s;
  if (!ResolveSurface(dc, &s)) return true;
  // The rectangle is filled before the text so that the glyphs land on top. This happens even with
  // null or empty text, which makes the call usable as a plain fill.
  if ((options & ETO_OPAQUE) && rect)
    FillSurfaceRect(s, rect->left, rect->top, rect->right, rect->bottom, PixelFromColor(dc->bkColour));
  if (text && length > 0)
    DrawTextLine(dc, s, x, y, text, length, (options & ETO_CLIPPED) ? rect : nullptr, false);
  if (dc->window) MarkDirty(dc->window);
  return true;
}

bool GetTextExtentPoint(DC dc, const char* text, int length, Size* size) {
  if (!dc || !text || !size || !IsInitialised()) return false;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  int a, d;
  FontMetrics(dc, &a, &d);
  size->cx = MeasureText(dc, text, length, false);
  size->cy = a + d;
  return true;
}

bool GetTextMetrics(DC dc, TextMetric* m) {
  if (!dc || !m || !IsInitialised()) return false;
  FontMetrics(dc, &m->ascent, &m->descent);
  m->height = m->ascent + m->descent;
  int w = MeasureText(dc, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, false);
  // Adding half of 52 rounds to nearest: a total of 340 gives 366 / 52 = 7, where plain division
  // would give 6.
  m->averageCharWidth = (w + 26) / 52;
  return true;
}

namespace {
struct Line {
  int start = 0;
  int length = 0;
};

// Splits text into lines at breaks and, with wrapping, at blanks so each line fits width.
std::vector<Line> LayoutLines(DcObj* dc, const char* text, int length, int width, uint32_t format) {
  std::vector<Line> lines;
  bool prefix = !(format & DT_NOPREFIX);
  bool single = format & DT_SINGLELINE;
  bool wrap = (format & DT_WORDBREAK) && !single;
  int i = 0;
  // The test includes length itself, so empty text still yields one empty line, and "a\n" yields
  // "a" followed by an empty line.
  while (i <= length) {
    int end = i;
    if (single) {
      end = length;
    } else {
      while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
    }
    // [i, end) is one paragraph.
    if (!wrap) {
      lines.push_back(Line{i, end - i});
    } else {
      int p = i;
      // An empty paragraph keeps its line; without this, blank lines would vanish when wrapping.
      if (p == end) lines.push_back(Line{p, 0});
      while (p < end) {
        int lineEnd = -1;
        int q = p;
        for (;;) {
          int next = q;
          while (next < end && text[next] != ' ') ++next;  // end of this word
          // Words are added while the line from p still fits. The first word is taken unmeasured
          // because lineEnd is still -1, so a word wider than the box gets a line of its own and
          // is not split. If "aa bb" fits and "aa bb cc" does not, the line is "aa bb".
          if (lineEnd >= 0 && MeasureText(dc, text + p, next - p, prefix) > width) break;
          lineEnd = next;
          if (next >= end) break;
          q = next;
          while (q < end && text[q] == ' ') ++q;
          // Only blanks are left in the paragraph; lineEnd already marks the end of the last word,
          // so they are not part of the line.
          if (q >= end) break;
        }
        // A paragraph that starts with blanks can leave lineEnd at p. Taking one character then
        // guarantees progress, as the loop would otherwise not end.
        if (lineEnd <= p) lineEnd = std::min(end, p + 1);
        lines.push_back(Line{p, lineEnd - p});
        // The blanks at the break belong to neither line, so the next one starts at a word.
        p = lineEnd;
        while (p < end && text[p] == ' ') ++p;
      }
    }
    if (end >= length) break;
    i = end + 1;
    // A carriage return followed by a line feed is one break; either of them alone is a break too.
    if (text[end] == '\r' && i < length && text[i] == '\n') ++i;
    if (i > length) break;
  }
  return lines;
}
}  // namespace

int DrawText(DC dc, const char* text, int length, Rect* rect, uint32_t format) {
  if (!dc || !text || !rect || !IsInitialised()) return 0;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  int a, d;
  FontMetrics(dc, &a, &d);
  int lineH = a + d;
  bool prefix = !(format & DT_NOPREFIX);
  // The width for wrapping comes from the incoming rectangle, so the caller must set left and
  // right even for DT_CALCRECT.
  std::vector<Line> lines = LayoutLines(dc, text, length, rect->right - rect->left, format);
  int total = lineH * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int w = 0;
    // The widest line sets the new right edge. Nothing is drawn in this mode, and left and top
    // stay as they were.
    for (const Line& l : lines) w = std::max(w, MeasureText(dc, text + l.start, l.length, prefix));
    rect->right = rect->left + w;
    rect->bottom = rect->top + total;
    return total;
  }
  Surface s;
  if (!ResolveSurface(dc, &s)) return total;
  int y = rect->top;
  // Vertical alignment applies to single-line text; other text starts at the top. In a box from 0
  // to 20 with a line height of 13, DT_VCENTER gives y = 3.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - lineH) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - lineH;
  }
  const Rect* clip = (format & DT_NOCLIP) ? nullptr : rect;
  for (const Line& l : lines) {
    // Each line is measured by itself so that it is aligned by itself: 40 pixels centred in 100
    // start at 30.
    int w = MeasureText(dc, text + l.start, l.length, prefix);
    int x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (rect->right - rect->left - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    DrawTextLine(dc, s, x, y, text + l.start, l.length, clip, prefix);
    y += lineH;
  }
  if (dc->window) MarkDirty(dc->window);
  return total;
}

}  // namespace desk
