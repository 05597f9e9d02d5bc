// Font.cpp -- faces through fontconfig, outlines through FreeType, measured as the Windows text
// metrics measure them. Engine thread only.
#include "kit/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/Draw.h"
#include "kit/Handle.h"

// [SECTION] Library and faces

namespace {

// The default Japanese face and its stand-ins, first installed wins.
const char* const kDefaultFamilies[] = {"IPAGothic", "IPAexGothic"};

// Windows Japanese families the games name, and the installed faces that stand in for them.
struct FamilyAlias {
  const char* windowsName;  // UTF-8
  const char* standIns[3];  // UTF-8, tried in order; nullptr ends
};
const FamilyAlias kFamilyAliases[] = {
    {"ＭＳ ゴシック", {"IPAGothic", "IPAexGothic", nullptr}},
    {"MS Gothic", {"IPAGothic", "IPAexGothic", nullptr}},
    {"ＭＳ Ｐゴシック", {"IPAPGothic", "IPAexGothic", nullptr}},
    {"MS PGothic", {"IPAPGothic", "IPAexGothic", nullptr}},
    {"ＭＳ 明朝", {"IPAMincho", "IPAexMincho", nullptr}},
    {"MS Mincho", {"IPAMincho", "IPAexMincho", nullptr}},
    {"ＭＳ Ｐ明朝", {"IPAPMincho", "IPAexMincho", nullptr}},
    {"MS PMincho", {"IPAPMincho", "IPAexMincho", nullptr}},
};

// Family names compare as fontconfig compares them: ASCII case and blanks aside.
bool SameFamily(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, size_t& i) -> int {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return -1;
    char c = s[i++];
    return c >= 'A' && c <= 'Z' ? c + 32 : static_cast<unsigned char>(c);
  };
  size_t i = 0, j = 0;
  for (;;) {
    int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

FT_Library sFtLibrary = nullptr;  // made on first need, kept for the program's life
bool sFtFailed = false;

FT_Library FtLibrary() {
  if (!sFtLibrary && !sFtFailed && FT_Init_FreeType(&sFtLibrary) != 0) {
    sFtLibrary = nullptr;
    sFtFailed = true;
  }
  return sFtLibrary;
}

struct FaceDeleter {
  void operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }
};

struct FontObject {
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face;
  std::string familySjis;  // the family opened
  int ppem = 16;           // em square in pixels
  bool bold = false;
  KitFontMetrics metrics{};
  FT_Pos boldStrength = 0;  // horizontal widening of a bold glyph, 26.6 pixels
};

KitHandleTable<FontObject> sFonts(kKitHandleFont);

struct FaceFile {
  std::string path;
  int index = 0;
  std::string familyUtf8;
};

// fontconfig's best scalable face for one property (family or language); null when there is none.
// The caller destroys the pattern it gets.
FcPattern* MatchOutlineFace(const char* property, const char* value) {
  if (!FcInit()) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8*>(value));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

// The installed scalable face whose family is exactly `family` (blanks and case aside).
bool FindFamily(const std::string& familyUtf8, FaceFile* out) {
  if (familyUtf8.empty()) return false;
  FcPattern* match = MatchOutlineFace(FC_FAMILY, familyUtf8.c_str());
  if (!match) return false;
  bool found = false;
  FcChar8* name = nullptr;
  for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    found = SameFamily(reinterpret_cast<const char*>(name), familyUtf8);
  FcChar8* file = nullptr;
  FcBool outline = FcFalse;
  if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      (FcPatternGetBool(match, FC_OUTLINE, 0, &outline) != FcResultMatch || outline)) {
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    *out = {reinterpret_cast<const char*>(file), index, familyUtf8};
  } else {
    found = false;
  }
  FcPatternDestroy(match);
  return found;
}

// Any installed scalable face with Japanese characters: the last resort after the defaults.
bool FindAnyJapanese(FaceFile* out) {
  FcPattern* match = MatchOutlineFace(FC_LANG, "ja");
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* name = nullptr;
  bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (found) {
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    std::string family;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
      family = reinterpret_cast<const char*>(name);
    *out = {reinterpret_cast<const char*>(file), index, family};
  }
  FcPatternDestroy(match);
  return found;
}

// The family itself, else its stand-ins, else the default Japanese face.
bool ResolveFamily(const std::string& familyUtf8, FaceFile* out) {
  if (FindFamily(familyUtf8, out)) return true;
  for (const FamilyAlias& alias : kFamilyAliases) {
    if (!SameFamily(alias.windowsName, familyUtf8)) continue;
    for (const char* standIn : alias.standIns)
      if (standIn && FindFamily(standIn, out)) return true;
  }
  for (const char* family : kDefaultFamilies)
    if (FindFamily(family, out)) return true;
  return FindAnyJapanese(out);
}

// Win ascent and descent in font units (the typographic ones when the face has no OS/2 table).
void WinAscentDescent(FT_Face face, long* ascent, long* descent) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
}

long ScaleRounded(long units, int ppem, int unitsPerEm) {
  return (units * ppem + unitsPerEm / 2) / unitsPerEm;
}

bool CodeToSjis(uint32_t code, std::string* sjis) {
  if (code < 0x100) {
    if (SjisIsLead(static_cast<unsigned char>(code))) return false;
    *sjis = std::string(1, static_cast<char>(code));
    return true;
  }
  unsigned lead = code >> 8, trail = code & 0xFF;
  if (code > 0xFFFF || !SjisIsLead(static_cast<unsigned char>(lead)) || trail < 0x40 || trail > 0xFC ||
      trail == 0x7F)
    return false;
  *sjis = {static_cast<char>(lead), static_cast<char>(trail)};
  return true;
}

// The one Unicode character of a Shift-JIS character; false when it has none.
bool SjisToCodePoint(std::string_view sjis, uint32_t* cp) {
  std::string utf8 = SjisToUtf8(sjis);
  if (utf8 == "?" && sjis != "?") return false;  // did not convert
  const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  if (n == 0) return false;
  size_t len = b[0] < 0x80 ? 1 : (b[0] & 0xE0) == 0xC0 ? 2 : (b[0] & 0xF0) == 0xE0 ? 3 : (b[0] & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len != n) return false;
  uint32_t v = len == 1 ? b[0] : len == 2 ? (b[0] & 0x1Fu) : len == 3 ? (b[0] & 0x0Fu) : (b[0] & 0x07u);
  for (size_t i = 1; i < len; ++i) {
    if ((b[i] & 0xC0) != 0x80) return false;
    v = (v << 6) | (b[i] & 0x3Fu);
  }
  *cp = v;
  return true;
}

// One character rasterised from its outline: coverage 0-255, rows of `width` bytes.
struct RawGlyph {
  int width = 0, rows = 0;
  int left = 0, top = 0;  // black box left of the pen, top above the baseline
  int advance = 0;
  std::vector<uint8_t> coverage;
};

// False when the face has no glyph for the character; an inkless glyph gives an empty bitmap.
bool Rasterise(FontObject& font, uint32_t codePoint, RawGlyph* out) {
  FT_Face face = font.face.get();
  FT_UInt index = FT_Get_Char_Index(face, codePoint);
  if (index == 0) return false;
  // Outlines only, never the embedded bitmaps. Light hinting (vertical snapping) keeps grey glyphs
  // crisp and is several times faster than running each face's own instructions, which matters
  // when the whole atlas of some 9000 characters is rendered at once.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  *out = RawGlyph{};
  FT_Pos advance = slot->advance.x;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && font.bold) {
    // Bold as the Windows text calls make it for a face without a bold design: the strokes
    // widen to the right, and so does the advance; the height stays.
    FT_Outline_EmboldenXY(&slot->outline, font.boldStrength, 0);
    advance += font.boldStrength;
  }
  out->advance = static_cast<int>((advance + 32) >> 6);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return true;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) != 0) return true;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return true;
  out->width = static_cast<int>(bm.width);
  out->rows = static_cast<int>(bm.rows);
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->coverage.resize(static_cast<size_t>(out->width) * out->rows);
  for (int r = 0; r < out->rows; ++r) {
    const unsigned char* src = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch
                                             : bm.buffer + static_cast<ptrdiff_t>(out->rows - 1 - r) * -bm.pitch;
    std::copy(src, src + out->width, out->coverage.begin() + static_cast<ptrdiff_t>(r) * out->width);
  }
  return true;
}

}  // namespace

int KitPointsToPixels(int points) {
  long long p = static_cast<long long>(points) * 96;
  return static_cast<int>(p >= 0 ? (p + 36) / 72 : (p - 36) / 72);
}

KitHandle KitCreateFont(std::string_view sjisFamily, int height, int bold) {
  FT_Library library = FtLibrary();
  if (!library) return -1;
  FaceFile file;
  if (!ResolveFamily(SjisToUtf8(sjisFamily), &file)) return -1;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) return -1;
  FontObject font;
  font.face.reset(face);
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return -1;
  long winAscent = 0, winDescent = 0;
  WinAscentDescent(face, &winAscent, &winDescent);
  if (winAscent + winDescent <= 0) return -1;
  // Negative: the em square; positive: the cell (win ascent + win descent).
  long ppem = height < 0 ? -static_cast<long>(height)
              : height > 0 ? (static_cast<long>(height) * face->units_per_EM + (winAscent + winDescent) / 2) /
                                 (winAscent + winDescent)
                           : 16;
  font.ppem = static_cast<int>(std::clamp(ppem, 1L, 512L));
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.ppem)) != 0) return -1;
  font.bold = bold != 0;
  font.boldStrength = std::max<FT_Pos>(64, (static_cast<FT_Pos>(font.ppem) * 64 / 24 + 32) & ~63);
  font.metrics.ascent = static_cast<int>(ScaleRounded(winAscent, font.ppem, face->units_per_EM));
  font.metrics.descent = static_cast<int>(ScaleRounded(winDescent, font.ppem, face->units_per_EM));
  font.metrics.height = font.metrics.ascent + font.metrics.descent;
  font.familySjis = Utf8ToSjis(file.familyUtf8);
  return sFonts.Add(std::move(font));
}

void KitDeleteFont(KitHandle font) { sFonts.Remove(font); }

std::string KitFontFamily(KitHandle font) {
  FontObject* f = sFonts.Get(font);
  return f ? f->familySjis : std::string();
}

int KitFontPixelSize(KitHandle font) {
  FontObject* f = sFonts.Get(font);
  return f ? f->ppem : 0;
}

int KitGetFontMetrics(KitHandle font, KitFontMetrics* metrics) {
  FontObject* f = sFonts.Get(font);
  if (!f) return -1;
  *metrics = f->metrics;
  return 0;
}

// [SECTION] Glyphs and text

int KitGetGlyphBitmap(KitHandle font, uint32_t code, KitGlyphBitmap* glyph) {
  FontObject* f = sFonts.Get(font);
  std::string sjis;
  uint32_t cp = 0;
  if (!f || !CodeToSjis(code, &sjis)) return -1;
  *glyph = KitGlyphBitmap{};
  RawGlyph raw;
  if (!SjisToCodePoint(sjis, &cp) || !Rasterise(*f, cp, &raw)) return 0;
  glyph->cellIncX = raw.advance;
  if (raw.width == 0) return 0;
  glyph->blackBoxX = raw.width;
  glyph->blackBoxY = raw.rows;
  glyph->originX = raw.left;
  glyph->originY = raw.top;
  glyph->pitch = (raw.width + 3) & ~3;
  glyph->levels.assign(static_cast<size_t>(glyph->pitch) * raw.rows, 0);
  for (int r = 0; r < raw.rows; ++r)
    for (int c = 0; c < raw.width; ++c) {
      // 65 levels, rounded up: only no coverage is empty, full coverage is 64.
      unsigned v = raw.coverage[static_cast<size_t>(r) * raw.width + c];
      glyph->levels[static_cast<size_t>(r) * glyph->pitch + c] = static_cast<uint8_t>((v * 64 + 254) / 255);
    }
  return static_cast<int>(glyph->levels.size());
}

namespace {

// Walks the text's characters through the face; calls draw(glyph, penX) for each one it has.
template <typename Draw>
int WalkText(FontObject& font, std::string_view text, Draw draw) {
  int pen = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = SjisCharLen(text, i);
    uint32_t cp = 0;
    RawGlyph raw;
    if (SjisToCodePoint(text.substr(i, len), &cp) && Rasterise(font, cp, &raw)) {
      draw(raw, pen);
      pen += raw.advance;
    }
    i += len;
  }
  return pen;
}

}  // namespace

int KitRenderText(KitHandle font, std::string_view sjisText, uint8_t* canvas, int width, int height) {
  FontObject* f = sFonts.Get(font);
  if (!f) return 0;
  int ascent = f->metrics.ascent;
  return WalkText(*f, sjisText, [&](const RawGlyph& g, int pen) {
    if (!canvas) return;
    for (int r = 0; r < g.rows; ++r) {
      int y = ascent - g.top + r;
      if (y < 0 || y >= height) continue;
      for (int c = 0; c < g.width; ++c) {
        int x = pen + g.left + c;
        if (x < 0 || x >= width) continue;
        uint8_t& d = canvas[static_cast<size_t>(y) * width + x];
        d = std::max(d, g.coverage[static_cast<size_t>(r) * g.width + c]);
      }
    }
  });
}

int KitMeasureText(KitHandle font, std::string_view sjisText) {
  FontObject* f = sFonts.Get(font);
  if (!f) return 0;
  return WalkText(*f, sjisText, [](const RawGlyph&, int) {});
}

std::vector<std::string> KitListJapaneseFonts() {
  std::set<std::string> names;
  if (!FcInit()) return {};
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_OUTLINE, nullptr);
  FcFontSet* set = nullptr;
  if (pattern && objects) {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    set = FcFontList(nullptr, pattern, objects);
  }
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcBool outline = FcFalse;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
    // The Japanese name when the family has one, as a Japanese system lists it.
    FcChar8* chosen = nullptr;
    FcChar8* name = nullptr;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
      FcChar8* lang = nullptr;
      if (!chosen) chosen = name;
      if (FcPatternGetString(font, FC_FAMILYLANG, k, &lang) == FcResultMatch &&
          std::string_view(reinterpret_cast<const char*>(lang)) == "ja") {
        chosen = name;
        break;
      }
    }
    if (!chosen) continue;
    std::string utf8 = reinterpret_cast<const char*>(chosen);
    std::string sjis = Utf8ToSjis(utf8);
    if (SjisToUtf8(sjis) == utf8) names.insert(sjis);
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return {names.begin(), names.end()};
}

void KitReleaseFontLookup() { FcFini(); }

// [SECTION] The default font

namespace {
int sDefaultFontSize = 16;      // character height in pixels
KitHandle sDefaultFont = -1;    // opened on first need at sDefaultFontSize

FontObject* DefaultFont() {
  FontObject* f = sFonts.Get(sDefaultFont);
  if (!f) {
    sDefaultFont = KitCreateFont("", -sDefaultFontSize, 0);
    f = sFonts.Get(sDefaultFont);
  }
  return f;
}
}  // namespace

void KitSetDefaultFontSize(int pixels) {
  if (pixels < 1 || pixels == sDefaultFontSize) return;
  sDefaultFontSize = pixels;
  KitDeleteFont(sDefaultFont);
  sDefaultFont = -1;
}

int KitGetDefaultFontSize() { return sDefaultFontSize; }

int KitGetTextWidth(std::string_view sjisText) {
  return DefaultFont() ? KitMeasureText(sDefaultFont, sjisText) : 0;
}

namespace {

// The last few texts drawn, each a picture of its own: its colour, with the glyphs' coverage as
// alpha. Drawn through the draw list, a frame whose text stands still (a name entry at rest) shows
// anew only what changed beside it, such as a caret's blink, and is not rendered again.
struct TextPicture {
  std::string text;
  uint32_t colour = 0;
  int size = 0;  // of the default font it was rendered with
  KitHandle graph = -1;
  uint64_t version = 0;  // the graph's, so one deleted meanwhile (and its handle reused) is not taken
};
constexpr size_t kTextPictures = 4;
std::vector<TextPicture> sTextPictures;  // the most recently drawn last

KitHandle MakeTextPicture(std::string_view sjisText, uint32_t colour, const FontObject& f) {
  const int width = KitMeasureText(sDefaultFont, sjisText) + f.ppem;  // room for overhangs
  const int height = f.metrics.height;
  if (width <= 0 || height <= 0) return -1;
  std::vector<uint8_t> canvas(static_cast<size_t>(width) * height, 0);
  KitRenderText(sDefaultFont, sjisText, canvas.data(), width, height);
  const KitHandle image = KitCreateSoftImage(width, height);
  uint8_t* pixels = KitGetSoftImagePixels(image);
  if (!pixels) {
    KitDeleteSoftImage(image);
    return -1;
  }
  const uint32_t rgb = colour & 0xFFFFFFu;
  for (size_t i = 0; i < canvas.size(); ++i) {
    const uint32_t word = rgb | uint32_t(canvas[i]) << 24;
    std::memcpy(pixels + 4 * i, &word, 4);
  }
  const KitHandle graph = KitGraphOfKit(image);
  KitDeleteSoftImage(image);
  return graph;
}

KitHandle TextPictureOf(std::string_view sjisText, uint32_t colour, const FontObject& f) {
  for (size_t i = 0; i < sTextPictures.size(); ++i) {
    TextPicture& t = sTextPictures[i];
    if (t.text != sjisText || t.colour != colour || t.size != sDefaultFontSize) continue;
    if (KitGraphVersion(t.graph) != t.version) {
      sTextPictures.erase(sTextPictures.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    std::rotate(sTextPictures.begin() + static_cast<std::ptrdiff_t>(i),
                sTextPictures.begin() + static_cast<std::ptrdiff_t>(i) + 1, sTextPictures.end());
    return sTextPictures.back().graph;
  }
  const KitHandle graph = MakeTextPicture(sjisText, colour, f);
  if (graph == -1) return -1;
  if (sTextPictures.size() == kTextPictures) {
    const TextPicture& oldest = sTextPictures.front();
    if (KitGraphVersion(oldest.graph) == oldest.version) KitDeleteGraph(oldest.graph);
    sTextPictures.erase(sTextPictures.begin());
  }
  sTextPictures.push_back({std::string(sjisText), colour, sDefaultFontSize, graph, KitGraphVersion(graph)});
  return graph;
}

}  // namespace

int KitDrawText(int x, int y, std::string_view sjisText, uint32_t colour) {
  FontObject* f = DefaultFont();
  if (!KitDrawTargetPixels().pixels || !f) return -1;
  const KitHandle graph = TextPictureOf(sjisText, colour, *f);
  if (graph != -1) KitDrawKitGraph(x, y, graph);
  return 0;
}
