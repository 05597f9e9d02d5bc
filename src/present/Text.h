// Text.h -- message text and glyphs: the glyph atlas every drawn character comes from, its cache
// file, the small glyphs rendered on demand, and message typing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// [SECTION] Message text
//
// The page is a list of lines; the newest is typed a few characters a frame, each drawn character
// becoming a glyph sprite (a soft image and graph) placed relative to the message window's text
// origin. Atlas characters share their image and graph: one per cell and colour, kept across
// pages (a story reuses its characters page after page), so a new page makes images only for
// characters not shown in that colour before. Columns count half-width units (a double-byte character takes two); a row is a
// pitch height. Inline tags "[...]" run as they are reached.

inline constexpr int kMaxGlyphSprites = 2000;  // glyph sprites a page; further characters draw nothing

// One drawn character of the page.
struct GlyphSprite {
  int32_t image = -1;  // its soft image (cell size, B,G,R = colour & grey, A = edge)
  int32_t graph = -1;  // graph made from it
  int32_t x = 0, y = 0;  // relative to the window's text origin
  int32_t shared = -1;   // index of the shared image it draws, -1 when the image is its own
};
extern std::vector<GlyphSprite> gGlyphSprites;  // the page's sprites in creation order, at most 2000

extern std::vector<std::string> gMessageLines;  // lines of the current page, oldest first
extern int32_t gTextColumn;        // column of the next glyph, half-width units
extern int32_t gTextRow;           // row of the next glyph, 0 = first row of the page
extern int32_t gTextLayerChanged;  // set whenever glyphs or the page change
extern int32_t gLastSprSourceLine; // source line of the last SPR command, filed with each page

// Soft images and graphs the message window makes (-1 none): the text layer (kept transparent),
// and the name plate's text.
extern int32_t gTextLayerImage;
extern int32_t gNameTextImage;
extern int32_t gNameTextGraph;

// Backlog lists: one entry per filed page in each, parallel, at most 300 (the oldest 50 go together).
extern std::vector<std::string> gBacklogText;         // page text, lines joined by LF, tags removed
extern std::vector<std::string> gBacklogBgLines;      // background name (with the zoom while one is set)
extern std::vector<std::string> gBacklogSpriteLines;  // standing-character names and the SPR line
extern std::vector<std::string> gBacklogVoiceLines;   // speaker "," voice names
// Every filed page gone from the four lists.
inline void ClearBacklogPages() {
  gBacklogText.clear();
  gBacklogBgLines.clear();
  gBacklogSpriteLines.clear();
  gBacklogVoiceLines.clear();
}
inline constexpr size_t kBacklogMaxPages = 300;
inline constexpr size_t kBacklogTrimPages = 50;

// One typing step: takes gCurrentText as a new line and types on by the speed settings.
void TypeMessageText();
// Types the rest at once (a click while typing).
void ShowRestAtOnce();
// Runs an inline tag (the text between "[" and "]"); 1 ends this frame's typing.
int ExecuteTextTag(std::string_view tag);
// True for the characters that must not begin a row (closing marks, small kana).
bool IsNoLineStart(uint32_t code);
// Clears the page, filing it into the backlog lists while the story plays (S1).
void ClearMessage();
// Makes the page's glyph graphs again from their soft images (the graphics rebuild calls it).
void RemakeGlyphGraphs();
// Lays out every line at once in the colour, from the top of the page.
void RenderMessageInstantly(uint32_t colour, const std::vector<std::string>& lines);
// Ruby text above the glyphs that follow, in small glyphs.
void DrawRubyText(std::string_view text);
// Glyph-sprite makers: an atlas cell, or a character rendered at a size.
void AddAtlasGlyph(uint32_t code, uint32_t colour, int x, int y);
void AddRubyGlyph(uint32_t code, uint32_t colour, int x, int size, int y);
// Draws every glyph sprite with transparency at the window's text origin, under the current opacity.
void DrawMessageGlyphs();

// [SECTION] Glyph atlas
//
// One cell (slot) per character the engine can show: the printable single bytes and the
// Shift-JIS characters of lead bytes 0x81-0x9F and 0xE0-0xEF. A slot is a grey map (how much of
// each pixel the character covers, 0-255) followed by an edge map (a blurred, grown copy that
// becomes the glyph's alpha), cellWidth x cellHeight bytes each, rows top first.

inline constexpr int kGlyphSlotCount = 9264;         // slots in the atlas and its cache file
inline constexpr int kGlyphCacheHeaderBytes = 128;   // cache header: w, h, name, reserved
inline constexpr int kGlyphCacheNameBytes = 120;     // font name field of the cache header
inline constexpr int kGlyphBufferBytes = 65536;      // outline buffer and small-glyph buffer size
inline constexpr char kGlyphCacheFileName[] = "_FONTSET.TVX";  // in the working folder

// The atlas cells: built in memory, or zeroed pages that take memory only where a cell is written
// (a fresh atlas's cells, rendered when first used, or a loaded cache's, read from the file when
// first shown).
class GlyphCells {
 public:
  GlyphCells() = default;
  GlyphCells(const GlyphCells& other);
  GlyphCells& operator=(const GlyphCells& other);
  ~GlyphCells();
  // n cells' bytes of value v, in memory.
  void assign(size_t n, uint8_t v);
  void clear();
  // The bytes become the cells, in memory.
  void Adopt(std::vector<uint8_t> bytes);
  // size bytes of zeros, taking memory only where written. false: the cells stay as they were.
  bool MapZeroed(size_t size);
  // The zeroed cells for writing in place, a cell at a time before anything is made from it:
  // that is no change of the cells. Null for any other cells.
  uint8_t* FillInPlace() { return zeroed_ ? const_cast<uint8_t*>(data_) : nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return data_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  // For writing.
  uint8_t* data();
  uint8_t& operator[](size_t i) { return data()[i]; }
  operator std::vector<uint8_t>() const { return {begin(), end()}; }
  bool operator==(const std::vector<uint8_t>& bytes) const;
  // Changes with every writing access: what was made from the cells before is stale.
  uint64_t generation() const { return generation_; }

 private:
  std::vector<uint8_t> owned_;  // the cells when in memory
  void* map_ = nullptr;         // MapZeroed's mapping, with its length
  size_t mapLength_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t generation_ = 0;
  bool zeroed_ = false;  // the mapping is MapZeroed's
  void Touched();
};

struct GlyphAtlas {
  std::string fontName;       // Shift-JIS face name of the atlas
  int size = 0;               // font size in points (1-235, so that both cell sides fit a byte)
  int cellWidth = 0;          // size + 12
  int cellHeight = 0;         // size + 20
  int slotBytes = 0;          // 2 x cellWidth x cellHeight
  int textOutMode = 0;        // 0: glyphs from outlines; otherwise by text output (FONT_PRIMITIVE)
  GlyphCells cells;           // kGlyphSlotCount x slotBytes once built or loaded, else empty
};
extern GlyphAtlas gGlyphAtlas;

// The slot of a character code (single byte, or lead x 256 + trail), or -1 when it has none.
int GlyphSlot(uint32_t code);

// One pass of the edge filter over a width x height map: every pixel off the border becomes
// min(255, (s x weight) >> 11), s being the 3 x 3 neighbourhood weighted 1/2 at the corners,
// 1 at the sides and 2 at the centre. Border pixels of the destination are not written.
void EdgeFilter3x3(const uint8_t* source, uint8_t* destination, int width, int weight, int height);

// The work bitmap's canvas font, shared by the atlas, the small glyphs and the debug font: the
// face (Shift-JIS name) at a height with the kit's sign rule (negative: character height in
// pixels; positive: cell height in pixels). The face stays until it is set again.
void SetGlyphCanvasFont(std::string_view sjisName, int height, int bold);
// Changes only the canvas font's height (same face and boldness).
void SetGlyphCanvasFontHeight(int height);
// The kit font of the canvas, -1 before the first SetGlyphCanvasFont.
int32_t GlyphCanvasFont();
// The canvas face as last set, to be set again after a passing change.
struct GlyphCanvasFace {
  std::string name;  // Shift-JIS
  int height = 0, bold = 0;
};
GlyphCanvasFace GetGlyphCanvasFace();

// Settles the atlas's font: name, size in points (clamped to 1-235) and rendering mode, and from
// them the cell size. The atlas itself is left alone until it is built or loaded.
void SetGlyphAtlasFont(std::string_view sjisName, int size, int textOutMode);

// Renders one character: size 0 into its atlas slot, a size above 0 (the canvas font's cell
// height in pixels, kept afterwards) into gSmallGlyph.
void RenderGlyph(uint32_t code, int size);

// Renders every slot in the atlas font (bold when the bold setting G52 is not 0) and writes the
// cache file. Its size in points becomes pixels at 96 dots per inch.
void BuildGlyphAtlas();

// The cache file's disk path: kGlyphCacheFileName in gCurrentDir (the current folder when empty).
std::string GlyphCachePath();
// Takes the atlas from the cache file when its header names this cell size and font and its length
// is exactly header + slots. True when the atlas was loaded. The file stays open and each cell is
// read when first shown; a file cut, grown or written to meanwhile is read no more, and the cells
// not yet read are rendered instead.
bool LoadGlyphAtlasCache();
// The cells of a slot, read or rendered first when they are not yet.
const uint8_t* GlyphAtlasCell(int slot);
// Writes the atlas to the cache file through a temporary file renamed over it, so a failed write
// leaves the old file. True on success.
bool WriteGlyphAtlasCache();
// Start-up: the cache when it fits. Else a fresh atlas whose cells are rendered on first use:
// its other cells are rendered by RenderGlyphAtlasAhead, and the cache file is written once all
// are. (The same bytes as BuildGlyphAtlas's, without the wait for some 9000 characters.)
void PrepareGlyphAtlas();
// Renders cells of a fresh atlas not used yet (none of a loaded cache), for about budgetMs
// milliseconds; with the last one writes the cache file. True while cells are left.
bool RenderGlyphAtlasAhead(int budgetMs);

// [SECTION] Strings drawn into soft images
//
// The name plate, backlog, choices, panels, viewers, staff roll, dictionary and save captions
// draw whole strings into a 32-bit soft image once. A glyph pixel of grey g and edge e in colour C
// is (C.b & g, C.g & g, C.r & g, alpha e), ORed into the destination, so callers clear the image to
// 0 first. Pixels outside the image are not written (clipped at every edge). A character pitch p
// advances p / 2 pixels per half-width unit: two units for codes 0x8140 and above, else one;
// character k goes to x + (u x p) / 2, u being the units before it.

// One atlas glyph at (x, y); codes without a slot draw nothing.
void DrawAtlasGlyphToSoftImage(uint32_t code, uint32_t colour, int x, int32_t destination, int y);
// One glyph rendered at the given size into the small-glyph buffer, then copied like the above.
void DrawSmallGlyphToSoftImage(uint32_t code, uint32_t colour, int x, int size, int32_t destination, int y);
// Bytes of the text without its tags: single-byte "[" and "]" and the single-byte characters
// between them are not counted; double-byte characters always count two.
int VisibleTextLength(std::string_view text);
// The string in the new-text colour S30; tags are drawn as plain characters. Drawing stops before
// the first character at which x + ((u + 1) x p) / 2 reaches the image's width.
void DrawTextToSoftImage(std::string_view text, int x, int y, int32_t destination, int pitch);
void DrawTextToSoftImageColoured(std::string_view text, int x, int y, uint32_t colour, int32_t destination,
                                 int pitch);
// The text centred in the image's width; tags are skipped, "[C rgb]" changes the colour of what
// follows. Nothing is drawn when the visible width exceeds the image.
void DrawCentredChoiceText(std::string_view text, int y, int pitch, int32_t destination, uint32_t colour);
// The string with small glyphs of the given size, opaque colour; the full-width space only advances.
void DrawSmallTextToSoftImage(std::string_view text, int x, int y, int32_t destination, uint32_t colour, int size,
                              int pitch);

// [SECTION] Text state the interpreter reads and writes
extern int32_t gPendingAutoWait;    // with G-config 92: bytes of the page's lines, made the page wait's auto wait
extern uint32_t gCurrentTextColour; // ARGB colour of the current text
extern int32_t gCtrlSkip;           // skipping while Ctrl is held
extern int32_t gSkipRequested;      // the player asked for skipping
extern int32_t gNamePlateState;     // name plate: 0 none, 1 shown for this page, 2 kept after the page clear
// The text with every player-name reference ("$0"-"$3", "＄０"-"＄３") replaced by that name, in
// one forward pass: a name that itself holds a reference is put in as it stands.
std::string SubstituteNames(std::string_view text);
// The automatic speed: G69, or, when `_system` gave AUTO_SPD steps, the step value G69 selects
// (an index past the configuration image reads as an unwritten index, 0).
int32_t AutomaticSpeed();
// In automatic mode, the wait before the next automatic step: (n / 15 + 5) x (factor + 1) frames.
void SetAutoWait(int32_t frames);
// Shows the speaker's name in the name plate in the given colour; an empty name hides the plate.
void SetNamePlate(const std::string& name, uint32_t colour);
