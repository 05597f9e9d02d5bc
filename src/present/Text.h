// Text.h -- message text and glyphs: the glyph atlas every drawn character comes from, its cache
// file, the small glyphs rendered on demand, and message typing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// [SECTION] Message text

// Types the message text on by one frame.
void TypeMessageText();
// Clears the page (and files it into the backlog).
void ClearMessage();
// Finishes the typing of the current page at once.
void ShowRestAtOnce();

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

struct GlyphAtlas {
  std::string fontName;       // Shift-JIS face name of the atlas
  int size = 0;               // font size in points (1-235, so that both cell sides fit a byte)
  int cellWidth = 0;          // size + 12
  int cellHeight = 0;         // size + 20
  int slotBytes = 0;          // 2 x cellWidth x cellHeight
  int textOutMode = 0;        // 0: glyphs from outlines; otherwise by text output (FONT_PRIMITIVE)
  std::vector<uint8_t> cells; // kGlyphSlotCount x slotBytes once built or loaded, else empty
};
extern GlyphAtlas gGlyphAtlas;

// The small-glyph buffer: one glyph of size s, grey map then edge map of (s + 12) x (s + 20) bytes
// (kGlyphBufferBytes long).
extern std::vector<uint8_t> gSmallGlyph;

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
// Reads the atlas from the cache file when its header names this cell size and font and its length
// is exactly header + slots. True when the atlas was loaded.
bool LoadGlyphAtlasCache();
// Writes the atlas to the cache file through a temporary file renamed over it, so a failed write
// leaves the old file. True on success.
bool WriteGlyphAtlasCache();
// Start-up: the cache when it fits, else BuildGlyphAtlas.
void PrepareGlyphAtlas();
// Text state the interpreter reads and writes (the message layer owns it).
#include <cstdint>
#include <string>
#include <string_view>
extern int32_t gPendingAutoWait;    // automatic-mode wait (frames) for the next page wait
extern uint32_t gCurrentTextColour; // ARGB colour of the current text
extern int32_t gCtrlSkip;           // skipping while Ctrl is held
extern int32_t gSkipRequested;      // the player asked for skipping
extern int32_t gNamePlateState;     // name plate: 0 none, 2 shown until the next block command
// The text with the player-name references replaced.
std::string SubstituteNames(std::string_view text);
// Sets the automatic-mode wait of the current page, in frames.
void SetAutoWait(int32_t frames);
// Shows the speaker's name in the name plate in the given colour.
void SetNamePlate(const std::string& name, uint32_t colour);
