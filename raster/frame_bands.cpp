// raster/frame_bands.cpp - draws a frame's spots band of rows by band of rows.
// A large frame does not fit in the cache, and drawing spot after spot over it would fetch
// the same rows from memory again and again. The frame is therefore cut into bands of rows
// that fit, and all spots are drawn into one band before the next: each spot's square is
// projected and split into runs of equal coverage once (raster/spot_runs.cpp), and each band
// draws the part of every square that lies in it, in the order of the spots. That gives
// every pixel the same sequence of operations as drawing the spots one after another, so
// the bytes are the same in both modes: Blocky keeps its far-to-near order per pixel, and
// the glow's saturating adds of non-negative amounts could come in any order anyway.
//
// For each run of rows the drawer works out once what every pixel of such a row becomes
// (Blocky) or gains (glow), and then hands that row of words to the current path's row
// routines for each row of the run that lies in the band. Owns the split spots of the
// frame, the bands' lists of spots and the row of words being drawn.
#include "raster/frame_bands.h"

#include "raster/draw_path.h"
#include "raster/frame_target.h"
#include "raster/reciprocal.h"
#include "raster/spot_raster.h"
#include "raster/spot_runs.h"

namespace vorbel {

// Pixels of one band, in bytes: a band and the placed squares fit a 512 KiB second-level
// cache. Against 256 KiB, loud frames at 3840x2160 drew 5% faster, at 1920x1080 2 to 4%.
constexpr int32_t BAND_BYTES = 448 * 1024;
constexpr int32_t BAND_COUNT_MAX = 128;      // bands of one frame; taller frames get taller bands
constexpr int32_t ROW_WORDS_MAX = 4096;      // columns of a square drawn at a time
constexpr uint32_t GLOW_BYTES = 0x3F3F3F3Fu; // a quarter of a shaded byte fits in six bits
constexpr int32_t SHORT_ROW_WORDS = 16;      // rows of words up to this wide are filled whole
// Frames up to this size stay in the last-level cache from one frame to the next, and asking
// for rows ahead only costs instructions: without it loud frames drew 7% faster at 640x480 and
// 3 to 10% faster at 1920x1080, while the glow at 3840x2160 drew 15% slower.
constexpr int64_t PREFETCH_FRAME_BYTES = 16 * 1024 * 1024;

static SpotRuns placed[SPOT_COUNT];      // the split squares of the spots being drawn
static const _item *unsplit[SPOT_COUNT]; // per placed square: its spot, if drawn plain
static uint16_t bandSpots[SPOT_COUNT * BAND_COUNT_MAX]; // per band, its squares in order
static int32_t bandStart[BAND_COUNT_MAX + 1];           // first entry of each band
// What each pixel of a row becomes or gains, with room for runs written past their end.
static uint32_t rowWords[ROW_WORDS_MAX + SHORT_ROW_WORDS];
static const uint32_t zeroWords[ROW_WORDS_MAX] = {}; // a Blocky row of no coverage

// How one frame is cut into bands.
struct Bands {
    int32_t rows;       // rows per band, the last band may have fewer
    int32_t count;      // bands
    Reciprocal perBand; // divides a frame row by rows
};

constexpr uint32_t FRAME_ROW_BITS = 31; // frame rows are non-negative int32 values

// Returns the band that holds a frame row. Each square's first and last band are looked up
// twice a frame; a multiplication costs a fraction of a division.
static int32_t BandOfRow(int32_t row, const Bands &bands)
{
    return static_cast<int32_t>(DivideBy(static_cast<uint32_t>(row), bands.perBand));
}

// How the rows of one frame are drawn.
struct RowDrawing {
    const DrawRoutines *routines; // the row routines of the path in force
    bool blocky;                  // opaque (true) or glowing (false)
    bool prefetch;                // ask for rows ahead: the frame is larger than the cache
};

int32_t BandRowsOf(int32_t width, int32_t height)
{
    const int64_t rowBytes = static_cast<int64_t>(width) * sizeof(uint32_t);
    const int64_t byBytes = BAND_BYTES / rowBytes;
    const int64_t byCount = (static_cast<int64_t>(height) + BAND_COUNT_MAX - 1) / BAND_COUNT_MAX;
    const int64_t rows = byBytes > byCount ? byBytes : byCount;
    return rows > 1 ? static_cast<int32_t>(rows) : 1;
}

// Places the squares of the spots that reach the frame into placed; returns how many.
static int32_t PlaceSpots(const _item *const *spots, int32_t count, const FrameTarget &target,
                          bool blocky)
{
    int32_t placedCount = 0;
    for (int32_t i = 0; i < count; i++) {
        const SpotPlacement placement =
            PlaceSpotRuns(*spots[i], target, blocky, &placed[placedCount]);
        if (placement == SpotPlacement::NOTHING)
            continue;
        unsplit[placedCount] = placement == SpotPlacement::UNSPLIT ? spots[i] : nullptr;
        placedCount++;
    }
    return placedCount;
}

// Fills the bands' lists with the placed squares that reach into them, each list in the
// order of the squares.
static void ListSpotsByBand(int32_t placedCount, const Bands &bands)
{
    for (int32_t b = 0; b <= bands.count; b++)
        bandStart[b] = 0;
    for (int32_t k = 0; k < placedCount; k++) {
        const int32_t last = BandOfRow(placed[k].rowFirst + placed[k].rowCount - 1, bands);
        for (int32_t b = BandOfRow(placed[k].rowFirst, bands); b <= last; b++)
            bandStart[b + 1]++;
    }
    for (int32_t b = 0; b < bands.count; b++)
        bandStart[b + 1] += bandStart[b];
    // Filled from each band's start; afterwards every start has moved to the next band's.
    for (int32_t k = 0; k < placedCount; k++) {
        const int32_t last = BandOfRow(placed[k].rowFirst + placed[k].rowCount - 1, bands);
        for (int32_t b = BandOfRow(placed[k].rowFirst, bands); b <= last; b++)
            bandSpots[bandStart[b]++] = static_cast<uint16_t>(k);
    }
    for (int32_t b = bands.count; b > 0; b--)
        bandStart[b] = bandStart[b - 1];
    bandStart[0] = 0;
}

// Returns what a pixel of this shade becomes (Blocky: from shade 253 on the colour itself) or
// gains (glow: a quarter of each shaded colour byte, rounded down, as additive_map adds it).
static uint32_t WordOfShade(uint32_t color, int32_t shade, bool blocky)
{
    // The product is formed either way, so that the choice is a select and not a branch that
    // goes one way for the full runs and the other for the edges.
    const uint32_t shaded = ShadeColorByProduct(color, shade);
    if (blocky)
        return shade >= SHADE_OPAQUE ? color : shaded;
    return (shaded >> 2) & GLOW_BYTES;
}

// Writes count copies of value from word on, four at a time: up to three words past the end
// are overwritten too, by the next run or in the room kept after the row of words.
static void FillWords(uint32_t *word, uint32_t value, int32_t count)
{
    for (int32_t i = 0; i < count; i += 4) {
        word[i] = value;
        word[i + 1] = value;
        word[i + 2] = value;
        word[i + 3] = value;
    }
}

// Writes SHORT_ROW_WORDS copies of value from word on. A run of a short row is written
// with this fixed number, the next run overwriting what lies past its end: it costs a few
// stores more than the run's length, but no loop whose end is mispredicted run after run.
static void FillShortRow(uint32_t *word, uint32_t value)
{
    for (int32_t i = 0; i < SHORT_ROW_WORDS; i++)
        word[i] = value;
}

// Fills rowWords with what each pixel of a row of coverage rowCov becomes (Blocky) or gains
// (glow), for a square of at most ROW_WORDS_MAX columns: every run whole, none to clip.
static void MakeWholeRowWords(const AxisRuns &columns, int32_t width, int32_t rowCov,
                              uint32_t color, bool blocky)
{
    uint32_t *word = rowWords;
    if (width <= SHORT_ROW_WORDS) {
        for (int32_t k = 0; k < columns.count; k++) {
            const int32_t shade = ShadeOf(columns.runs[k].coverage, rowCov);
            FillShortRow(word, WordOfShade(color, shade, blocky));
            word += columns.runs[k].length;
        }
        return;
    }
    for (int32_t k = 0; k < columns.count; k++) {
        const int32_t shade = ShadeOf(columns.runs[k].coverage, rowCov);
        FillWords(word, WordOfShade(color, shade, blocky), columns.runs[k].length);
        word += columns.runs[k].length;
    }
}

// Fills rowWords with what each pixel of columns first..first+count-1 of a row of coverage
// rowCov becomes (Blocky) or gains (glow).
static void MakeRowWords(const AxisRuns &columns, int32_t first, int32_t count, int32_t rowCov,
                         uint32_t color, bool blocky)
{
    int32_t runFirst = 0;
    uint32_t *word = rowWords;
    for (int32_t k = 0; k < columns.count; k++) {
        const int32_t runEnd = runFirst + columns.runs[k].length;
        const int32_t from = runFirst > first ? runFirst : first;
        const int32_t to = runEnd < first + count ? runEnd : first + count;
        runFirst = runEnd;
        if (from >= to)
            continue;
        const int32_t shade = ShadeOf(columns.runs[k].coverage, rowCov);
        FillWords(word, WordOfShade(color, shade, blocky), to - from);
        word += to - from;
    }
}

// Draws rows rows of count pixels from pixel on, pitch pixels apart, from rowWords.
static void DrawRowsOfWords(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, int32_t count,
                            const RowDrawing &drawing)
{
    if (drawing.blocky)
        drawing.routines->copyRows(pixel, pitch, rows, rowWords, count, drawing.prefetch);
    else
        drawing.routines->addGlowRows(pixel, pitch, rows, rowWords, count, drawing.prefetch);
}

// Draws rows rows of count pixels from pixel on black: a Blocky row of no coverage, whatever
// the columns, turns every visited pixel black.
static void DrawZeroRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, int32_t count,
                         const RowDrawing &drawing)
{
    for (int32_t first = 0; first < count; first += ROW_WORDS_MAX) {
        const int32_t rest = count - first;
        drawing.routines->copyRows(pixel + first, pitch, rows, zeroWords,
                                   rest < ROW_WORDS_MAX ? rest : ROW_WORDS_MAX, drawing.prefetch);
    }
}

// Draws rows rows of a square's run of rows of coverage rowCov, from pixel (the run's first
// drawn row at the square's first column) on; squares wider than ROW_WORDS_MAX columns a block
// of that many at a time.
static void DrawRowRun(const SpotRuns &spot, uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                       int32_t rowCov, const RowDrawing &drawing)
{
    if (drawing.blocky && rowCov == 0) {
        DrawZeroRows(pixel, pitch, rows, spot.colCount, drawing);
        return;
    }
    if (spot.colCount <= ROW_WORDS_MAX) {
        MakeWholeRowWords(spot.columns, spot.colCount, rowCov, spot.color, drawing.blocky);
        DrawRowsOfWords(pixel, pitch, rows, spot.colCount, drawing);
        return;
    }
    for (int32_t first = 0; first < spot.colCount; first += ROW_WORDS_MAX) {
        const int32_t rest = spot.colCount - first;
        const int32_t count = rest < ROW_WORDS_MAX ? rest : ROW_WORDS_MAX;
        MakeRowWords(spot.columns, first, count, rowCov, spot.color, drawing.blocky);
        DrawRowsOfWords(pixel + first, pitch, rows, count, drawing);
    }
}

// Draws the rows rowFrom..rowTo-1 (frame rows) of a split square, run of rows by run of rows.
static void DrawSpotRows(const SpotRuns &spot, int32_t rowFrom, int32_t rowTo,
                         const FrameTarget &target, const RowDrawing &drawing)
{
    int32_t runFirst = spot.rowFirst;
    for (int32_t r = 0; r < spot.rows.count && runFirst < rowTo; r++) {
        const int32_t runEnd = runFirst + spot.rows.runs[r].length;
        const int32_t from = runFirst > rowFrom ? runFirst : rowFrom;
        const int32_t to = runEnd < rowTo ? runEnd : rowTo;
        runFirst = runEnd;
        if (from >= to)
            continue;
        uint32_t *pixel =
            target.video + spot.colFirst + static_cast<ptrdiff_t>(from) * target.pitch;
        DrawRowRun(spot, pixel, target.pitch, to - from, spot.rows.runs[r].coverage, drawing);
    }
}

// Draws the rows rowFrom..rowTo-1 (frame rows) of a square the runs cannot describe, pixel by
// pixel.
static void DrawUnsplitRows(const _item &s, int32_t rowFrom, int32_t rowTo,
                            const FrameTarget &target, bool blocky)
{
    SquareOnFrame square;
    PlaceSquareOnFrame(s, target, blocky, &square);
    const int64_t halfHeight = target.height / 2;
    const int64_t first =
        rowFrom - halfHeight > square.rowFirst ? rowFrom - halfHeight : square.rowFirst;
    const int64_t last =
        rowTo - 1 - halfHeight < square.rowLast ? rowTo - 1 - halfHeight : square.rowLast;
    square.corner += static_cast<ptrdiff_t>(first - square.rowFirst) * square.pitch;
    square.rowFirst = first;
    square.rowLast = last;
    DrawSquare_C(square);
}

// Draws up to SPOT_COUNT spots, band by band.
static void DrawSpotGroup(const _item *const *spots, int32_t count, const FrameTarget &target,
                          bool blocky)
{
    PrepareSpotRuns(target);
    const int32_t placedCount = PlaceSpots(spots, count, target, blocky);
    Bands bands;
    bands.rows = BandRowsOf(target.width, target.height);
    bands.count = (target.height + bands.rows - 1) / bands.rows;
    bands.perBand = ReciprocalOf(static_cast<uint32_t>(bands.rows), FRAME_ROW_BITS);
    ListSpotsByBand(placedCount, bands);
    const int64_t frameBytes =
        static_cast<int64_t>(target.pitch) * target.height * static_cast<int64_t>(sizeof(uint32_t));
    const RowDrawing drawing = {&CurrentDrawRoutines(), blocky, frameBytes > PREFETCH_FRAME_BYTES};
    for (int32_t b = 0; b < bands.count; b++) {
        const int32_t rowFrom = b * bands.rows;
        const int32_t rowTo =
            rowFrom + bands.rows < target.height ? rowFrom + bands.rows : target.height;
        for (int32_t e = bandStart[b]; e < bandStart[b + 1]; e++) {
            const int32_t k = bandSpots[e];
            if (unsplit[k] != nullptr)
                DrawUnsplitRows(*unsplit[k], rowFrom, rowTo, target, blocky);
            else
                DrawSpotRows(placed[k], rowFrom, rowTo, target, drawing);
        }
    }
}

void DrawItemsInBands(const _item *const *spots, int32_t count)
{
    const FrameTarget &target = CurrentFrameTarget();
    // Where cells can be narrower than two screen units, coverage changes cell by cell.
    if (!IsScaleSplittable(target.scale)) {
        DrawItems_C(spots, count);
        return;
    }
    const bool blocky = IsFrameBlocky();
    for (int32_t first = 0; first < count; first += SPOT_COUNT) {
        const int32_t rest = count - first;
        DrawSpotGroup(spots + first, rest < SPOT_COUNT ? rest : SPOT_COUNT, target, blocky);
    }
}

} // namespace vorbel
