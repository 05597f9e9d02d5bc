// Global.h -- engine-wide state: strings, variable banks and their access by id, the random
// generator, mode variables, frame and input state, screen geometry, and the index map of the S bank.
//
// Every unit reads and writes these directly; the comment on each says what it holds and its
// range. Strings hold Shift-JIS text. They are constructed empty before the entry point runs and
// destroyed after it returns (ordinary static construction of this unit).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// [SECTION] Mode values

// gGameMode: what the game is doing; selects the frame's dispatch.
enum GameMode : int32_t {
  kModeStopped = 0,        // the script met a block-nesting error (or RETURN at depth 0) and no longer runs
  kModeMessage = 1,        // message text: the script runs and text is typed (also a scene replay, S1 = 2)
  kModeChoice = 2,         // text choices
  kModeClickMap = 3,       // click map
  kModePictureSelect = 4,  // picture select
  kModeViewer = 5,         // viewer or scene replay page
  kModeStaffRoll = 7,      // staff roll
  kModeBlank = 8,          // set by nothing: the composer draws only the letterbox, no scene or screen
};

// gOverlayScreen: a screen laid over the game.
enum OverlayScreen : int32_t {
  kOverlayNone = 0,
  kOverlayWindowHidden = 1,  // message window hidden
  kOverlayBacklog = 2,       // text backlog
  kOverlayPageReplay = 3,    // page-replay backlog
  kOverlayConfig = 4,        // settings
  kOverlaySaveLoad = 5,      // save and load
  kOverlayDictionary = 6,    // monster dictionary
  kOverlayPanic = 7,         // panic picture
};

// gWaitReason: what the script waits for in message mode.
enum WaitReason : int32_t {
  kWaitNone = 0,           // the script runs
  kWaitPage = 1,           // page wait: a click clears the page
  kWaitClick = 2,          // click wait: the page stays
  kWaitVoice = 3,          // until the voice ends
  kWaitSE = 4,             // until the sound effect ends
  kWaitVoiceAndSE = 5,     // until both have ended
};

// gBlockingState: something holds the script until it ends.
enum BlockingState : int32_t {
  kBlockNone = 0,
  kBlockShakeOrMovie = 1,          // a shake or a movie (also a transition while S3 forbids skipping)
  kBlockTransition = 2,            // a transition or rule fade that a click may end
  kBlockStandingTransition = 3,    // a transition started by showing the standing characters
};

// gConfirmPanelType: the open confirm panel.
enum ConfirmPanel : int32_t {
  kConfirmNone = 0,
  kConfirmNameEntry = 1,
  kConfirmExit = 2,
  kConfirmTitle = 3,           // back to the title
  kConfirmOverwriteSave = 4,
  kConfirmDelete = 5,
  kConfirmSavedNote = 6,
  kConfirmLoad = 7,
  kConfirmEndReplay = 8,
  kConfirmOverwriteCopy = 9,
  kConfirmNotice = 10,         // notice with one button
};

// The window-menu entries offered (SetWindowMenuState).
enum WindowMenuState : int {
  kMenuStateNormal = 0,
  kMenuStateNoSaving = 1,
  kMenuStateViewer = 2,      // no saving or loading
  kMenuStateScreenOpen = 3,  // none
};

// gScreenMode.
enum ScreenMode : int32_t {
  kScreenWindow = 0,
  kScreenFull = 1,
  kScreenMaximised = 2,
};

// gSystemMenuType.
enum SystemMenuType : int32_t {
  kSystemMenuNone = 0,
  kSystemMenuPopup = 1,   // the right-click popup
  kSystemMenuTopBar = 2,  // the top bar
};

// Mouse button bits of gMouseButtons and S5.
enum MouseButtonBits : int32_t { kMouseLeft = 1, kMouseRight = 2, kMouseMiddle = 4 };

// [SECTION] Index map of the S bank (gSystemVars)
// What the engine itself gives each index; indices not named are free for scripts.
enum SysVar : int {
  kS_SaveControl = 0,         // SAVECTRL level: 0 all allowed, higher withholds saving and menu entries
  kS_PlayState = 1,           // 0 outside the story, 1 in the story (saving allowed), 2 scene replay
  kS_LoopSEDuck = 2,          // loop-SE ducking while a voice plays: 0 off, loop volume follows 10 - S2
  kS_NoClickSkip = 3,         // 1 = a click cannot cut short waits, transitions and rule fades
  kS_MouseButtons = 5,        // mouse buttons of this frame (1 left, 2 right, 4 middle)
  kS_NamesCustomised = 6,     // player names differ from defaults: voices looked for under name + "X" first
  kS_OneCommandMode = 10,     // 1 = the interpreter yields after every record
  kS_TransitionSpeed = 11,    // transition speed step 0 to 4; 0 after a click ended a transition
  kS_GuardMode = 12,          // interpreter guard mode: 0 a record waits while a blocking state is set
  kS_WindowShown = 14,        // the message window is shown
  kS_LoadTint = 15,           // tint of pictures as loaded: mode in bits 24-26, R 16-23, G 8-15, B 0-7; 0 none
  kS_RefreshRate = 16,        // display refresh rate in Hz, the unit of window, sound and zoom fades
  kS_MusicOnce = 17,          // 1 = the music plays once instead of looping
  kS_OverlayDepth = 18,       // overlay drawn 0 after the characters, 1 after the background, 2 after the window
  kS_TransitionSkipped = 19,  // 1 after a click skipped a transition
  kS_ForcedAuto = 20,         // non-zero: forced automatic mode with this speed factor; clicks do not advance
  kS_AllLinesRead = 22,       // 1 = every text line counts as read
  kS_TextColours = 30,        // S30..S37 ARGB text colours:
  kS_ColourNewText = 30,      //   new text
  kS_ColourReadText = 31,     //   read text
  kS_ColourChoice = 32,       //   choices (S32, S33)
  kS_ColourBacklog = 34,      //   backlog (S34, S35)
  kS_ColourSavePanel = 36,    //   save panels (S36, S37)
  kS_TextColourCount = 8,
  kS_AppendPresent = 40,      // S40..S49: append archive volume 1 to 10 present
  kS_AppendPresentCount = 10,
  kS_StandingOrder = 50,      // drawing order of the standing characters, 0 to 4
  kS_BringZoomCount = 52,     // number of zoom values given to the BRING command
  kS_FreeSpriteY = 55,        // S55 + n: y of free sprite n (n = 0 to 39)
  kS_StandingX1 = 70,         // x positions of standing characters: one at S70,
  kS_StandingX2 = 71,         //   two at S71..S72,
  kS_StandingX3 = 73,         //   three at S73..S75,
  kS_StandingX4 = 76,         //   four at S76..S79,
  kS_StandingX5 = 80,         //   five at S80..S84
  kS_FreeSpriteX = 70,        // S70 + n: x of free sprite n while free sprites are in use (overlaps; later write wins)
  kS_FreeSpriteCount = 40,
  kS_SlotOpacity = 95,        // S95 + slot: standing slot 0-4 opacity, 8 fraction bits (255 is 65280)
  kS_SlotMotionX = 100,       // S100 + slot: motion x, 8 fraction bits
  kS_SlotMotionY = 105,       // S105 + slot: motion y, 8 fraction bits
  kS_StandingSlotCount = 5,
  kS_BgZoom = 150,            // S150..S161: background zoom state
  kS_BgZoomCount = 12,
  kS_WindowLayout = 182,      // S182..S195: message-window layout of the current layout mode:
  kS_IconX = 182,             //   click-icon x, y (relative to the window)
  kS_IconY = 183,
  kS_WindowX = 184,           //   window x, y
  kS_WindowY = 185,
  kS_TextX = 186,             //   text origin x, y (relative to the window)
  kS_TextY = 187,
  kS_AreaW = 188,             //   text area width, height
  kS_AreaH = 189,
  kS_Columns = 190,           //   columns (full-width characters) and rows
  kS_Rows = 191,
  kS_PitchW = 192,            //   pitch width, height
  kS_PitchH = 193,
  kS_NameX = 194,             //   name-plate x, y (relative to the window)
  kS_NameY = 195,
  kS_WindowLayoutCount = 14,
  kS_SavedTextColumn = 196,   // text column at saving
  kS_SavedTextRow = 197,      // text row at saving
  kS_LayerObjectMode = 199,   // layer-object mode 0 to 3 of command 58
  kS_LayerObjects = 200,      // S200 + 8 k: layer object k (0-31): depth key, x, y, opacity, 3 cleared, 1 spare
  kS_LayerObjectStride = 8,
  kS_LayerObjectCount = 32,
  kS_Command64 = 400,         // S400 + 20 k (k = 0-29): flag 1, then two values
  kS_Command64Stride = 20,
  kS_Command64Count = 30,
  kS_Snapshot = 800,          // S800..S850: game-state snapshot of a save slot
  kS_CallDepth = 800,         // call depth (kept up to date by calls)
  kS_BlockDepth = 801,        // block depth (kept up to date by the interpreter)
  kS_RecordPos = 802,         // position of the running record
  kS_LayoutNumber = 803,      // window layout, -1 none
  kS_NamePlateState = 804,    // name plate state
  kS_SavedGameMode = 805,     // game mode
  kS_SavedWaitReason = 806,   // wait reason
  kS_StandingCount = 807,     // standing character count
  kS_CurrentMusic = 808,      // current music number
  kS_LineWasRead = 809,       // the current line was already read
  kS_CallSpares = 810,        // S810..S819: a spare word per call level 0-9, always 0
  kS_CallReturns = 820,       // S820..S829: return position of call level 0-9
  kS_CallBlockDepths = 830,   // S830..S839: block depth saved by call level 0-9
  kS_ChoiceBlockEnds = 840,   // S840..S849: end of the choice block at nesting depth 0-9
  kS_SourceLine = 850,        // source line
};

// [SECTION] Index map of the G bank (gSettings)
// The player's settings, kept only in the common data. Indices not named have no engine use
// (G0..G9 are the scripts'). The reset default of each is in kSettingResets below.
enum Setting : int {
  kG_Scripts = 0,             // G0..G9 the scripts' own
  kG_CharVolumes = 10,        // G10..G41 voice volume of voice filter 0..31, 0-255
  kG_CharMutes = 45,          // bit c mutes voice filter c
  kG_WindowBlue = 46,         // message-window colour, 0-255, used while G49 is on
  kG_WindowGreen = 47,
  kG_WindowRed = 48,
  kG_WindowRecolour = 49,     // every pixel of the window picture takes the colour G48, G47, G46
  kG_Bold = 52,               // bold glyphs
  kG_GlyphSizeAdjust = 53,    // 0 the configured glyph size, 1 two pixels larger, 2 two smaller
  kG_ReadTextColour = 54,     // read text shown in colour S31
  kG_KeepSkipping = 55,       // skipping goes on when text choices appear
  kG_WheelBacklog = 56,       // 0 the wheel opens the page replay, else the text backlog
  kG_SoundGlobal = 57,        // volumes stay when the window loses focus (registry SOUND_GLOBAL)
  kG_TextSpeed = 58,          // slider value 0-255, or a step 0-4 into the TEXT_SPD values
  kG_SkipSecondVoiceDir = 59, // the second voice folder is not searched
  kG_MouseToChoice = 60,      // the pointer jumps onto the first choice and the yes button
  kG_InstantText = 61,        // without a text-speed control: 0 normal, 1 instant
  kG_NoTransitions = 62,      // transitions, waits and layer animations finish at once
  kG_KeepVoiceOnClick = 63,   // a click or wheel step leaves the voice playing
  kG_SmallImageCache = 64,    // non-zero halves the image-cache budget
  kG_SkipMode = 65,           // 0 read text only, 1 ..., 2 everything
  kG_RightClick = 66,         // what the right button does, 0-4
  kG_WindowOpacity = 67,      // message-window opacity, 0-255
  kG_ScreenFlag68 = 68,       // a switch of the settings screen that only scripts read
  kG_AutoSpeed = 69,          // slider value 0-255, or a step 0-4 into the AUTO_SPD values
  kG_VoiceKeyMutes = 70,      // G70..G85 mute voices whose name begins with voice key 0..15
  kG_Mirrors = 86,            // G86..G89 copies of the four configured script variables, 0-3
  kG_Master = 90,             // volumes 0-255: master, music, voice, effects, loop effects
  kG_Music = 91,
  kG_Voice = 92,
  kG_SE = 93,
  kG_LoopSE = 94,
  kG_MusicOff = 95,           // off switches: music, voice, effects, loop effects
  kG_VoiceOff = 96,
  kG_SEOff = 97,
  kG_LoopSEOff = 98,
};

// [SECTION] Variable banks
inline constexpr int kVarVCount = 10000;        // V0..V9999
inline constexpr int kVarBCount = 30000;        // B0..B29999
inline constexpr int kVarBCommonFirst = 20000;  // B20000..B29999 are kept in the common data
inline constexpr int kFlagFCount = 10000;       // F0..F9999 (bits)
inline constexpr int kFlagECount = 1000;        // E0..E999 (bits)
inline constexpr int kVarDCount = 1000;
inline constexpr int kVarRCount = 1000;
inline constexpr int kSystemVarCount = 1000;    // S0..S999
inline constexpr int kVarLCount = 1000;
inline constexpr int kSettingCount = 100;       // G0..G99
inline constexpr int kReadTextBytes = 65536;    // 524288 line bits
inline constexpr int kSeenBytes = 2048;         // 16384 picture bits

extern std::array<int16_t, kVarVCount> gVarV;              // V bank, signed 16-bit
extern std::array<uint8_t, kVarBCount> gVarB;              // B bank, 0-255; B20000.. kept in common data
extern std::array<uint8_t, kFlagFCount / 8> gFlagF;        // F bank, bit n in byte n/8, bit n%8
extern std::array<uint8_t, kFlagECount / 8> gFlagE;        // E bank, set-only flags kept in common data
extern std::array<int32_t, kVarDCount> gVarD;              // D bank
extern std::array<int32_t, kVarRCount> gVarR;              // R bank
extern std::array<int32_t, kSystemVarCount> gSystemVars;   // S bank (index map above), saved whole per slot
extern std::array<int16_t, kVarLCount> gVarL;              // L bank, signed 16-bit
extern std::array<int32_t, kSettingCount> gSettings;       // G bank, user settings in the common data
extern std::array<uint8_t, kReadTextBytes> gReadTextBits;  // one bit per script source line of the game
extern std::array<uint8_t, kSeenBytes> gSeenBits;          // one bit per picture of the picture index

// [SECTION] The banks by id, the bit flags and the random generator

// VariableId ranges: V 0-9999, B 10000-39999, F 40000-49999, E 50000-50999, D 51000-51999,
// R 52000-52999, S 53000-53999, L 54000-54999, G 55000-55099. Above: constants (parameters,
// 55100-65099 = id - 55100) or random numbers (expressions, 55101-56999 = 0 .. id - 55101).
enum : int32_t {
  kVarIdB = 10000,
  kVarIdF = 40000,
  kVarIdE = 50000,
  kVarIdD = 51000,
  kVarIdR = 52000,
  kVarIdS = 53000,
  kVarIdL = 54000,
  kVarIdG = 55000,
  kVarIdConst = 55100,     // first id past the banks: constant 0 / random below 0
  kVarIdConstEnd = 65100,  // first id past the constants
  kVarIdRandomEnd = 57000, // first id past the random numbers
};

// Bank value by id; constants for 55100-65099; any other id is reported and reads 0.
int32_t ReadValueOrConstant(int32_t id);
// Bank value by id; random numbers for 55100-56999 (55100 gives 0); others reported, 0.
int32_t ReadVariable(int32_t id);
// 0 stored (or ignored: B, and E with 0); 1 out of range (negative or above G99), reported.
int WriteVariable(int32_t id, int32_t value);

// Bit operations. An n outside the bitmap sets or clears nothing and tests 0.
void SetEFlag(int32_t n);
int TestEFlag(int32_t n);
void SetSeenFlag(int32_t n);
void ClearSeenFlag(int32_t n);
int TestSeenFlag(int32_t n);
void SetReadFlag(int32_t n);
void ClearReadFlag(int32_t n);
int TestReadFlag(int32_t n);

// The engine's one random generator: state = state * 22695477 + 1, result (state >> 16) & 0x7FFF.
void SeedRandom(uint32_t seed);
int32_t NextRandom();  // 0 .. 32767

// [SECTION] Game configuration
// Signed 32-bit values by index: 14..305 from the configuration file, 313 on from `_system`.
inline constexpr int kGameConfigSize = 1024;
extern std::array<int32_t, kGameConfigSize> gGameConfig;

// The configuration value at index i (kC_...), the setting Gi (kG_...) and the system variable Si
// (kS_...), as the units read them.
inline int32_t& Cfg(int i) { return gGameConfig[static_cast<size_t>(i)]; }
inline int32_t& G(int i) { return gSettings[static_cast<size_t>(i)]; }
inline int32_t& S(int i) { return gSystemVars[static_cast<size_t>(i)]; }

// Index map of gGameConfig. A name stands for the first index of a run where the comment gives
// more than one; indices not named are not read by the engine.
enum GameConfigIndex : int {
  // Screen, text and window
  kC_InterfaceFont = 14,       // 0 "ＭＳ 明朝", 1 "ＭＳ ゴシック"
  kC_PreferMeiryo = 15,        // non-zero: "メイリオ" when installed
  kC_FontSize = 16,            // text font size, base of the glyph font size
  kC_Pitch = 17,               // pitch width, height of layouts 0 and 2 (17 is also the text size)
  kC_Cells = 19,               // columns, rows of layout 0
  kC_WindowSize = 21,          // window width, height before its picture is loaded
  kC_WindowPos = 23,           // window x, y of layout 0
  kC_TextArea = 25,            // text area width, height of layout 0
  kC_TextOrigin = 27,          // text origin x, y of layout 0
  kC_Pitch1 = 29,              // the same four pairs for layout 1: pitch,
  kC_Cells1 = 31,              //   columns and rows,
  kC_TextArea1 = 37,           //   text area,
  kC_TextOrigin1 = 39,         //   text origin
  kC_NamePlateBare = 41,       // name plate without its base picture, cleared with the page
  kC_CentreName = 42,          // the speaker's name is centred in the name plate
  kC_NamePlatePos = 45,        // name plate x, y
  kC_NamePlateSize = 47,       // name plate width, height
  kC_NameTextOffset = 49,      // name text x, y inside the plate
  kC_CompilerOption = 51,      // name-plate mode of the script compiler
  kC_QuickOnScreen = 52,       // quick buttons relative to the screen, not the window
  kC_QuickX = 53,              // 53 + k: x of quick button k (0-15)
  kC_QuickY = 69,              // 69 + k: y of quick button k
  kC_IconFrames = 85,          // click-icon frame count, 0 no icon
  kC_IconDelay = 86,           // frames per icon frame
  kC_IconPos = 87,             // icon x, y in the window
  kC_WrapIndent = 90,          // a wrapped line goes on after a full-width indent
  kC_DeriveCells = 91,         // columns and rows from the text area
  kC_PageWaitMode = 92,        // implicit page waits: 0 every line, 1 none, 2 also blank lines
  kC_ResizeMode = 94,          // gWindowResizeMode
  // Text backlog
  kC_BacklogBarX = 96,         // scrollbar x, y
  kC_BacklogBarY = 97,
  kC_BacklogTrackTop = 98,     // thumb track top and length, from the bar's y
  kC_BacklogTrackLength = 99,
  kC_BacklogThumbX = 100,      // thumb x offset from the bar's x
  kC_BacklogUpY = 101,         // up and down button y offsets from the bar's y
  kC_BacklogDownY = 102,
  kC_BacklogButtonX = 103,     // button x offset from the bar's x
  kC_BacklogTextW = 104,       // text area size and position
  kC_BacklogTextH = 105,
  kC_BacklogTextX = 106,
  kC_BacklogTextY = 107,
  kC_BacklogLineHeight = 108,
  kC_BacklogVoiceIconX = 109,
  kC_BacklogBlankLines = 110,  // empty rows before each page
  // Save screen
  kC_SavePanelW = 111,
  kC_SavePanelH = 112,
  kC_SavePanelX = 113,         // the first slot
  kC_SavePanelY = 114,
  kC_SavePanelStepX = 115,     // slot to slot
  kC_SavePanelStepY = 116,
  kC_SaveTextX = 117,
  kC_SaveTextY = 118,
  kC_SaveTabW = 119,
  kC_SaveTabH = 120,
  kC_SaveTabX = 121,
  kC_SaveTabY = 122,
  kC_SaveTabStepX = 123,
  kC_SaveTabStepY = 124,
  kC_ThumbW = 125,             // thumbnail size
  kC_ThumbH = 126,
  kC_SaveThumbX = 127,
  kC_SaveThumbY = 128,
  kC_SaveThumbInPanels = 129,
  kC_SaveCloseButton = 130,    // button rectangles x0, y0, x1, y1: close,
  kC_SaveDeleteButton = 134,   //   delete,
  kC_SaveCopyButton = 138,     //   copy,
  kC_SaveMoveButton = 142,     //   move,
  kC_SavePrevPageButton = 146, //   previous and next page,
  kC_SaveNextPageButton = 150,
  kC_SaveToSaveButton = 154,   //   to the save and to the load screen
  kC_SaveToLoadButton = 158,
  kC_SaveTitleX = 162,
  kC_SaveDateX = 163,
  kC_SaveTimeX = 164,
  kC_SaveTitleY = 165,
  kC_SaveDateY = 166,
  kC_SaveTimeY = 167,
  kC_SaveTitleSize = 168,
  kC_SaveDateSize = 169,
  kC_SaveTimeSize = 170,
  kC_SaveMarkX = 171,
  kC_SaveMarkY = 172,
  kC_SaveColumnsFirst = 173,   // slots fill the grid column by column
  kC_SaveTitleLineBytes = 174,
  kC_SaveTitleLineStep = 175,
  kC_SaveColumns = 176,        // slot grid; columns x rows slots per page
  kC_SaveRows = 177,
  kC_SavePages = 178,          // 0 is taken as 10
  kC_AutoSavePage = 179,
  kC_QuickSavePage = 180,
  // Text, choices, confirm panels, standing characters
  kC_TextColours = 181,        // 181..188 ARGB text colours, copied to S30..S37
  kC_ChoiceCentre = 189,       // vertical centre of the choices, 0 automatic
  kC_ChoiceLeft = 190,         // left edge, 0 centred (the computed value is kept)
  kC_ChoiceSpacing = 191,      // 0 means 20 (kept)
  kC_ConfirmButtons = 193,     // confirm panel: x, y offsets of the first button, then of the second
  kC_ChoiceTextY = 197,        // y of the text inside a choice frame
  kC_ConfirmTextTop = 199,     // confirm panel: top of the question, 0 a quarter down
  kC_AnchorMode = 200,         // standing characters: 0 bottom of the screen, 1 top, 2 on the base line
  kC_AnchorPercent = 201,      // with mode 2: share of the height above the base line
  kC_AnchorBase = 202,         // the base line, pixels
  // Defaults of the settings
  kC_DefaultWindowOpacity = 203,  // G67
  kC_DefaultVolumes = 204,        // 204..208: G90..G94
  kC_DefaultCharVolumes = 209,    // 209 + n: voice filter n (G10 + n), also set by `_system`
  kC_DefaultScreenMode = 241,     // CFG_SCR
  kC_DefaultRightClick = 242,     // G66
  kC_DefaultKeepVoice = 243,      // G63
  kC_DefaultReadTextColour = 244, // 244..246: G54..G56
  kC_DefaultSoundGlobal = 247,    // G57
  kC_DefaultWindowRed = 249,      // G48, G47, G46
  kC_DefaultWindowGreen = 250,
  kC_DefaultWindowBlue = 251,
  kC_DefaultAutoSpeed = 252,      // G69; 0 in the file is 127
  kC_DefaultTextSpeed = 253,      // G58; 0 in the file is 100
  kC_DefaultSkipMode = 254,       // G65
  kC_Unread257 = 257,             // 257..272: 0 in the file is 256
  kC_CharacterX = 273,            // 273..287 x positions of the standing characters (S70..S84)
  kC_CharacterXPercent = 288,     // 1: the x positions are percent of the game width
  kC_KeyDisable = 289,            // 289..294: gKeyDisable
  kC_LoopSEFollowsSE = 305,       // the loop sound effect follows the effect volume
  // From `_system`
  kC_VolumeKnob = 313,            // non-zero draws the volume sliders as bars of that step
  kC_TextSpeedSteps = 314,        // number of TEXT_SPD steps
  kC_AutoSpeedSteps = 315,        // number of AUTO_SPD steps, non-zero: G69 is a step
  kC_SampleType = 316,            // the settings screen's text-window sample
  kC_TextSpeedValues = 317,       // 317 + j: speed of text step j
  kC_AutoSpeedValues = 322,       // 322 + j: speed of automatic step j
  kC_FilterX = 327,               // 327 + n: x of voice filter n
  kC_FilterY = 359,               // 359 + n: y of voice filter n
  kC_FilterButton = 423,          // w, h, x1, y1, y2, x2 of each filter's two buttons
  kC_FilterSlider = 429,          // w, h, x, y of each filter's volume slider
  kC_FilterTest = 433,            // w, h, x, y of each filter's test button
  kC_SaveDeleteRect = 441,        // the save screen's delete area
  kC_QuickType = 445,             // 1: A and C pictures only, with hover overlays
  kC_QuickHoverOffset = 446,      // x, y of the quick buttons' hover picture
  kC_BacklogDark = 448,           // 448..451 the text backlog's darkening red, green, blue, alpha
  kC_BacklogType = 452,           // non-zero: one mark picture for both backlog buttons
};

// Each setting's default, as the settings screen's defaults item, start-up and a sound reset give
// it: kResetKept leaves it, kResetZero clears it, any other value v >= 0 copies gGameConfig[v].
inline constexpr int kResetKept = -1, kResetZero = -2;
struct SettingReset {
  int first, last;  // G range
  int source;       // kResetKept, kResetZero, or the gGameConfig index of `first` (rising with G)
};
inline constexpr SettingReset kSettingResets[] = {
    {kG_Scripts, kG_Scripts + 9, kResetKept},
    {kG_CharVolumes, kG_CharVolumes + 31, kC_DefaultCharVolumes},
    {kG_CharMutes, kG_CharMutes, kResetZero},
    {kG_WindowBlue, kG_WindowBlue, kC_DefaultWindowBlue},
    {kG_WindowGreen, kG_WindowGreen, kC_DefaultWindowGreen},
    {kG_WindowRed, kG_WindowRed, kC_DefaultWindowRed},
    {kG_WindowRecolour, kG_WindowRecolour, kResetKept},
    {kG_Bold, kG_GlyphSizeAdjust, kResetZero},
    {kG_ReadTextColour, kG_SoundGlobal, kC_DefaultReadTextColour},
    {kG_TextSpeed, kG_TextSpeed, kC_DefaultTextSpeed},
    {kG_SkipSecondVoiceDir, kG_MouseToChoice, kResetKept},
    {kG_InstantText, kG_NoTransitions, kResetZero},
    {kG_KeepVoiceOnClick, kG_KeepVoiceOnClick, kC_DefaultKeepVoice},
    {kG_SmallImageCache, kG_SmallImageCache, kResetZero},
    {kG_SkipMode, kG_SkipMode, kC_DefaultSkipMode},
    {kG_RightClick, kG_RightClick, kC_DefaultRightClick},
    {kG_WindowOpacity, kG_WindowOpacity, kC_DefaultWindowOpacity},
    {kG_ScreenFlag68, kG_ScreenFlag68, kResetZero},
    {kG_AutoSpeed, kG_AutoSpeed, kC_DefaultAutoSpeed},
    {kG_VoiceKeyMutes, kG_Mirrors + 3, kResetZero},
    {kG_Master, kG_LoopSE, kC_DefaultVolumes},
    {kG_MusicOff, kG_LoopSEOff, kResetZero},
};
// Setting g's default by kSettingResets: its configured default or 0; its own value where the
// reset keeps it (or g names no setting the table lists).
int32_t SettingDefault(int g);
// Settings first..last (within G0..G99) set to SettingDefault.
void ResetSettings(int first, int last);
extern std::array<uint16_t, 32> gBgmLoopPoints;  // loop start in ms of Ogg music k + 1
extern int32_t gWindowResizeMode;  // 0 user may resize, 1 fixed scale, 2 resizable but not below 1.0
extern int32_t gNamesCustomised;   // 1 when a player name differs from its default
extern int32_t gFullScreenWidth;   // registry FS_X: full-screen surface width, 0 unset
extern int32_t gFullScreenHeight;  // registry FS_Y: full-screen surface height, 0 unset

// [SECTION] Engine-wide strings (Shift-JIS)
extern std::string gCurrentDir;        // working folder at start
extern std::string gTempDir;           // temporary folder in long form, ending in "\"
extern std::string gSaveDir;           // gCurrentDir + "\save"
extern std::string gDiscDir;           // the folder named by the registry value CDDir
extern std::array<std::string, 10> gVoiceDirs;  // voice folder paths
extern std::array<std::string, 10> gSeDirs;     // sound-effect folder paths
extern std::string gBgmArchivePath;    // path of the music archive
extern std::string gOggArchivePath;    // path of the Ogg archive
extern std::string gMovieArchivePath;  // path of the movie archive
extern std::string gConfigTitle;       // game title; registry key when the key field is empty
extern std::string gWindowCaption;     // window caption; registry section when that field is empty
extern std::string gRegistryKey;       // key under "Software\" for the player's values
extern std::string gRegistrySection;   // INI section of the player's values
// The registry key of the game's own values: gRegistryKey under "Software".
std::string RegistryKeyOfGame();
extern std::string gConfigExtraText;   // kept, not used
extern std::array<std::string, 10> gPlayerNames;        // [0..3] NAME1..NAME4, [9] cleared at reset
extern std::array<std::string, 4> gDefaultPlayerNames;  // defaults from the configuration file
extern std::array<std::string, 10> gConfirmTexts;       // confirm-panel questions
extern std::string gBgName;            // current background name
extern std::string gMaskName;          // current rule image name
extern std::array<std::string, 40> gSpriteNames;  // standing and free sprite names
extern std::string gNamePlateText;     // speaker shown in the name plate
extern std::string gLastVoiceName;     // last voice played
extern std::string gOverlayName;       // current overlay picture
extern std::string gLastLoopSEName;    // last loop sound effect
extern std::string gFaceName;          // current face picture
extern std::string gThumbnailPictureName;  // prepared thumbnail picture for saving
extern std::string gPageSpeaker;       // the current page's speaker
extern std::string gPageVoice;         // the current page's voice
extern std::string gCurrentText;       // the current page's text
extern std::string gGlyphFontName;     // font of the glyph atlas
extern int32_t gFontPrimitive;  // registry FONT_PRIMITIVE: non-zero renders glyphs by text output
extern int32_t gGlyphFontSize;  // glyph font size: the configured size, +2 or -2 by G53 (FONT_ADJ)
// The glyph font size for adjustment G53: the configured size, 2 more for 1, 2 less for 2.
int32_t GlyphSizeFor(int adjust);
// Installed Japanese font families (Shift-JIS names), filled at start-up.
extern std::vector<std::string> gInstalledJapaneseFonts;
extern std::string gInterfaceFont;     // font of interface texts
extern std::string gAltWindowImageName;  // window image of layout 2
extern std::array<std::string, 16> gVoiceMuteKeys;        // voice-name keys muted by G70..G85
extern std::array<std::string, 32> gVoiceFilterPrefixes;  // voice prefixes of the `_system` filter rows

// [SECTION] Mode variables (all 0 at load)
extern int32_t gGameMode;           // GameMode
extern int32_t gOverlayScreen;      // OverlayScreen
extern int32_t gPrevOverlayScreen;  // gOverlayScreen at the last frame that reached the overlay dispatch
extern int32_t gSystemMenuType;     // SystemMenuType
extern int32_t gWaitReason;         // WaitReason
extern int32_t gBlockingState;      // BlockingState; the composer or a click clears it
extern int32_t gConfirmPanelType;   // ConfirmPanel
extern int32_t gRerunScript;        // non-zero: run another script step within the frame
extern int32_t gScreenMode;         // ScreenMode
extern int32_t gQuitRequested;      // non-zero ends the frame loop
extern int32_t gWaitTimer;          // ms the script still sleeps; a script may set it below 0
extern uint32_t gScriptChanges;     // script changes from outside the script so far (drop, title, load, reset; wraps):
                                    // a move running its own frames ends when it changes
extern int32_t gStaffRollWantsLine; // the staff roll asks the script for its next line

// Text state read by the frame (kept up to date by the message layer).
extern int32_t gSkipMode;       // non-zero: skipping; page and click waits end at once
extern int32_t gAutoMode;       // non-zero: automatic mode
extern int32_t gAutoCountdown;  // frames left of the automatic-mode wait, >= 0
extern int32_t gTypingState;    // typing state of the current page

// [SECTION] Frame and input state
extern int32_t gFrameStart;     // KitNowMs at the start of the current frame (31-bit clock)
extern uint32_t gFrameCount;    // frames presented by the main loop since start (wraps)
extern int32_t gFramesBehind;   // whole 16 ms periods the last frame overran, 0 to 8
extern int32_t gMouseButtons;   // button bits of the last frame (MouseButtonBits)
extern int32_t gMouseX;         // game-screen coordinates
extern int32_t gMouseY;
extern int32_t gRawMouseX;      // window client coordinates
extern int32_t gRawMouseY;
extern int32_t gWheelDelta;     // wheel notches this frame, positive away from the player
extern int32_t gShiftHeld;      // Shift held this frame
extern int32_t gCtrlHeld;       // Ctrl held this frame

// [SECTION] Geometry
extern int32_t gGameWidth;      // game screen, pixels
extern int32_t gGameHeight;
extern int32_t gGraphWidth;     // size given to the kit's graphics mode
extern int32_t gGraphHeight;
extern int32_t gWindowWidth;    // window size chosen for the current screen mode
extern int32_t gWindowHeight;
extern int32_t gScreenOffsetX;  // game picture's place inside a larger surface; subtracted from the mouse
extern int32_t gScreenOffsetY;
extern int32_t gLetterboxFlags; // bars drawn around the game picture
extern int32_t gDesktopWidth;   // desktop size at start
extern int32_t gDesktopHeight;
extern double gWindowScale;     // last accepted window size factor

// [SECTION] Typing speed
// Typing speed step of the message text: 0 shows each line at once, 1..4 slowest to fastest.
extern int32_t gTextSpeedIndex;

// Derives gTextSpeedIndex from the text-speed setting G58 (or G61 without a text-speed control).
void UpdateTextSpeedIndex();
