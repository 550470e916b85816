// raster/depth_order.cpp - far-to-near order of the spots for the opaque (Blocky) mode.
// Opaque squares must be painted farthest first. The order is that of an exchange sort on
// pointers: each new spot is compared with every earlier position in turn, and where the entry
// there is nearer (larger z) the two change places and the displaced entry travels on.
// NOTE: the sort is not stable, and the placement of spots of equal depth is part of the
// picture: a displaced entry comes to rest after the equal entries that followed it.
//
// SortItems_C runs that sort as it is (319600 comparisons). SortItemsInGroups gets the same
// order with a few thousand steps, from what one insertion does to the sorted prefix. A new
// spot of depth v comes to rest at the end of the run of spots of depth v, and every run of a
// larger depth turns by one: its first spot moves to its end (the travelling entry takes the
// place of each run's first spot and carries that spot to the next run). So the spots of
// one depth end up in ascending depth order as a group, and within the group the order is
// a queue's: a spot of the depth arriving is pushed at the back; a smaller spot arriving
// later moves the front to the back.
//
// A group's order thus follows from how often its queue turns after each push, counted
// modulo the queue's length then. Those counts come from flat passes over the places of the
// depth order, with no branch on the depths; a group of up to six spots then takes its order
// from a table of all 720 ways of turning six, and only larger groups run their queue. Owns
// the scratch arrays of that computation and the table.
#include "raster/depth_order.h"

#include "raster/draw_path.h"

#include <cstring>

namespace vorbel {

_item *_draw_spots[SPOT_COUNT];

constexpr int32_t DIGIT_BITS = 11;                // bits of depth sorted by one counting pass
constexpr int32_t DIGIT_VALUES = 1 << DIGIT_BITS; // buckets of one pass
// A counting pass handles this many stretches of places side by side: spots of one depth
// often come one after another, and a single stretch would wait at each of them for the count
// it just stored.
constexpr int32_t SORT_LANES = 4;
constexpr int32_t LANE_PLACES = SPOT_COUNT / SORT_LANES;
static_assert(SPOT_COUNT % SORT_LANES == 0, "the lanes share the places evenly");

static int32_t byDepth[SPOT_COUNT];         // spot indices, ascending z, equal z in index order
static uint32_t placeDepth[SPOT_COUNT + 1]; // per place: its depth above the smallest, then one
                                            // that differs from the last place's
static int32_t spotScratch[SPOT_COUNT];     // the order before a counting pass
static uint32_t depthScratch[SPOT_COUNT];   // its depths
static int32_t digitStart[DIGIT_VALUES][SORT_LANES]; // first place of each digit's spots per lane
static int32_t groupStart[SPOT_COUNT + 1];           // per depth group: its first place
static int32_t groupCode[SPOT_COUNT];                // per depth group: its turn code
static int32_t queue[SPOT_COUNT];                    // one group's queue; pushes never pass the end

// The passed spots of a lower index than a spot are counted in three parts: within its
// block of 16 spot indices, in the blocks before it within its stretch of 8 blocks, and in
// the stretches before that. Adding a spot adds one to the counts above it in each part, a
// row of 16 bytes and two rows of 8 halfwords, each one vector add.
constexpr int32_t SPOTS_PER_BLOCK = 16;
constexpr int32_t BLOCKS_PER_STRETCH = 8;
constexpr int32_t SPOTS_PER_STRETCH = SPOTS_PER_BLOCK * BLOCKS_PER_STRETCH;
constexpr int32_t STRETCHES = (SPOT_COUNT + SPOTS_PER_STRETCH - 1) / SPOTS_PER_STRETCH;
static_assert(SPOTS_PER_BLOCK * sizeof(uint8_t) == 16 &&
                  BLOCKS_PER_STRETCH * sizeof(uint16_t) == 16,
              "every row of counts is 16 bytes");
static_assert(STRETCHES <= BLOCKS_PER_STRETCH, "the stretches' counts fit one row");
static uint8_t passedInBlock[STRETCHES * SPOTS_PER_STRETCH];     // per spot
static uint16_t passedInStretch[STRETCHES * BLOCKS_PER_STRETCH]; // per block
static uint16_t passedInField[BLOCKS_PER_STRETCH];               // per stretch

// Row r: 1 for the entries after entry r, 0 for r and those before it.
struct OnesAfter {
    uint8_t inBlock[SPOTS_PER_BLOCK][SPOTS_PER_BLOCK];
    uint16_t inStretch[BLOCKS_PER_STRETCH][BLOCKS_PER_STRETCH];
};

constexpr OnesAfter MakeOnesAfter()
{
    OnesAfter ones = {};
    for (int32_t r = 0; r < SPOTS_PER_BLOCK; r++) {
        for (int32_t k = r + 1; k < SPOTS_PER_BLOCK; k++)
            ones.inBlock[r][k] = 1;
    }
    for (int32_t r = 0; r < BLOCKS_PER_STRETCH; r++) {
        for (int32_t k = r + 1; k < BLOCKS_PER_STRETCH; k++)
            ones.inStretch[r][k] = 1;
    }
    return ones;
}

constexpr OnesAfter ONES_AFTER = MakeOnesAfter();

// A group's turns, as one number: member j (0 first) pushed onto a queue of j spots turns it
// t_j < j + 1 times before the next arrives, and the code is the sum of t_j j!.
constexpr int32_t TABLED_MEMBERS = 6; // groups up to this size take their order from a table
constexpr int32_t TURN_CODES = 720;   // 6!: the ways of turning a group of six

// Per place: how many earlier places hold a spot of a lower index. For the member j of a
// group (0 first) that is j plus the spots of a smaller z before it in index order. The
// entries past the end are 0, for the turn codes of the last groups.
static int32_t lowerBefore[SPOT_COUNT + 1 + TABLED_MEMBERS];

// Returns j!, the value of one turn of member j in a turn code.
constexpr int32_t ValueOfTurn(int32_t j)
{
    return j <= 1 ? 1 : j * ValueOfTurn(j - 1);
}

// For every turn code, which member of a group of six ends up at each of its places. A
// smaller group reads the same table: its members beyond the last never turn the queue, so
// the first places hold the group's own order and the rest the members in index order.
struct GroupOrders {
    uint8_t member[TURN_CODES][TABLED_MEMBERS];
};

constexpr GroupOrders MakeGroupOrders()
{
    GroupOrders orders = {};
    for (int32_t code = 0; code < TURN_CODES; code++) {
        uint8_t turning[TABLED_MEMBERS * TABLED_MEMBERS] = {};
        int32_t head = 0, tail = 0, rest = code;
        for (int32_t j = 0; j < TABLED_MEMBERS; j++) {
            turning[tail++] = static_cast<uint8_t>(j);
            for (int32_t turns = rest % (j + 1); turns > 0; turns--)
                turning[tail++] = turning[head++];
            rest /= j + 1;
        }
        for (int32_t place = 0; place < TABLED_MEMBERS; place++)
            orders.member[code][place] = turning[head + place];
    }
    return orders;
}

constexpr GroupOrders GROUP_ORDERS = MakeGroupOrders();

void SortItems()
{
    CurrentDrawRoutines().sortItems();
}

void SortItems_C()
{
    for (int32_t i = 0; i < SPOT_COUNT; i++) {
        _draw_spots[i] = &_rot_spots[i];
        for (int32_t j = 0; j < i; j++) {
            if (_draw_spots[i]->z < _draw_spots[j]->z) {
                _item *nearer = _draw_spots[j];
                _draw_spots[j] = _draw_spots[i];
                _draw_spots[i] = nearer;
            }
        }
    }
}

// Returns the digit of a depth that one counting pass sorts by.
static int32_t DigitOf(uint32_t depth, int32_t shift)
{
    return static_cast<int32_t>((depth >> shift) & (DIGIT_VALUES - 1));
}

// Returns spot i's depth above the smallest depth: unsigned, so that any two int32 depths
// compare as their difference does.
static uint32_t DepthAbove(int32_t i, int32_t smallest)
{
    return static_cast<uint32_t>(_rot_spots[i].z) - static_cast<uint32_t>(smallest);
}

// The order a counting pass starts from: the field's own (spots null, depths above smallest)
// or the one an earlier pass left.
struct PassInput {
    const int32_t *spots;
    const uint32_t *depths;
    int32_t smallest;
};

// Returns the spot at place from of the order a pass starts from.
static int32_t SpotAt(const PassInput &in, int32_t from)
{
    return in.spots != nullptr ? in.spots[from] : from;
}

// Returns the depth of the spot at place from of the order a pass starts from.
static uint32_t DepthAt(const PassInput &in, int32_t from)
{
    return in.spots != nullptr ? in.depths[from] : DepthAbove(from, in.smallest);
}

// Sorts the spots of in and their depths by one digit of the depth into spotsOut and
// depthsOut, keeping the order of equal digits; the digit takes values below buckets. Each
// lane counts and moves one stretch of places; a digit's places go to the lanes in order.
static void SortByDigit(const PassInput &in, int32_t *spotsOut, uint32_t *depthsOut, int32_t shift,
                        int32_t buckets)
{
    std::memset(digitStart, 0, sizeof digitStart[0] * static_cast<size_t>(buckets));
    for (int32_t i = 0; i < LANE_PLACES; i++) {
        for (int32_t lane = 0; lane < SORT_LANES; lane++)
            digitStart[DigitOf(DepthAt(in, lane * LANE_PLACES + i), shift)][lane]++;
    }
    int32_t place = 0;
    for (int32_t b = 0; b < buckets; b++) {
        for (int32_t lane = 0; lane < SORT_LANES; lane++) {
            const int32_t count = digitStart[b][lane];
            digitStart[b][lane] = place;
            place += count;
        }
    }
    for (int32_t i = 0; i < LANE_PLACES; i++) {
        for (int32_t lane = 0; lane < SORT_LANES; lane++) {
            const int32_t from = lane * LANE_PLACES + i;
            const uint32_t depth = DepthAt(in, from);
            const int32_t to = digitStart[DigitOf(depth, shift)][lane]++;
            spotsOut[to] = SpotAt(in, from);
            depthsOut[to] = depth;
        }
    }
}

// Fills byDepth with the spot indices in ascending z, equal z in index order, and placeDepth
// with their depths above the smallest: counting passes, low digit first, as many as the
// range of depths needs; depths of a frame span a few hundred, so one pass does it.
static void OrderByDepth()
{
    // NOTE: a new smallest or largest depth is rare, so the branches cost little, and they
    // keep the loop scalar: vectorised, the compiler builds each vector of depths from the
    // spot records on the stack and then waits for those stores, a few times slower.
    int32_t smallest = _rot_spots[0].z, largest = _rot_spots[0].z;
    for (int32_t i = 0; i < SPOT_COUNT; i++) {
        const int32_t z = _rot_spots[i].z;
        if (z < smallest)
            smallest = z;
        else if (z > largest)
            largest = z;
    }
    const uint32_t range = static_cast<uint32_t>(largest) - static_cast<uint32_t>(smallest);
    PassInput in = {nullptr, nullptr, smallest};
    for (int32_t shift = 0; shift == 0 || (shift < 32 && (range >> shift) != 0);
         shift += DIGIT_BITS) {
        const uint32_t top = range >> shift;
        const int32_t buckets = top < DIGIT_VALUES ? static_cast<int32_t>(top) + 1 : DIGIT_VALUES;
        // Passes alternate between the result and the scratch arrays.
        int32_t *spotsOut = in.spots == byDepth ? spotScratch : byDepth;
        uint32_t *depthsOut = in.spots == byDepth ? depthScratch : placeDepth;
        SortByDigit(in, spotsOut, depthsOut, shift, buckets);
        in = {spotsOut, depthsOut, smallest};
    }
    if (in.spots != byDepth) {
        std::memcpy(byDepth, spotScratch, sizeof byDepth);
        std::memcpy(placeDepth, depthScratch, sizeof depthScratch);
    }
    placeDepth[SPOT_COUNT] = placeDepth[SPOT_COUNT - 1] + 1;
}

// Adds a row of 16 bytes of ones to a row of counts (16 bytes or 8 halfwords). The row is
// read whole into a copy and written back whole: on the counts themselves the compiler fears
// that a store changes the ones and adds entry by entry.
template <typename Count> static void AddOnesToRow(Count *counts, const Count *ones)
{
    constexpr int32_t ENTRIES = 16 / sizeof(Count);
    Count row[ENTRIES];
    std::memcpy(row, counts, sizeof row);
    for (int32_t k = 0; k < ENTRIES; k++)
        row[k] = static_cast<Count>(row[k] + ones[k]);
    std::memcpy(counts, row, sizeof row);
}

// Fills lowerBefore, place by place: the passed spots of a lower index are counted and the
// place's spot is added to them.
static void CountLowerBefore()
{
    std::memset(passedInBlock, 0, sizeof passedInBlock);
    std::memset(passedInStretch, 0, sizeof passedInStretch);
    std::memset(passedInField, 0, sizeof passedInField);
    for (int32_t place = 0; place < SPOT_COUNT; place++) {
        const uint32_t spot = static_cast<uint32_t>(byDepth[place]);
        const uint32_t block = spot / SPOTS_PER_BLOCK, stretch = spot / SPOTS_PER_STRETCH;
        lowerBefore[place] = passedInBlock[spot] + passedInStretch[block] + passedInField[stretch];
        AddOnesToRow(passedInBlock + block * SPOTS_PER_BLOCK,
                     ONES_AFTER.inBlock[spot % SPOTS_PER_BLOCK]);
        AddOnesToRow(passedInStretch + stretch * BLOCKS_PER_STRETCH,
                     ONES_AFTER.inStretch[block % BLOCKS_PER_STRETCH]);
        AddOnesToRow(passedInField, ONES_AFTER.inStretch[stretch]);
    }
    lowerBefore[SPOT_COUNT] = 0;
}

// Returns how many spots of a smaller z arrive after the member at place and before the next
// member of its group, or after it at all if it is the group's last (last 1, else 0). The
// member j of a group (0 first) has lowerBefore[place] - j spots of a smaller z before it,
// and the group's first place counts all of them, place - j; the next member has one more of
// the group before it. The choice is a mask, so that it never becomes a branch.
static int32_t ArrivalsAfter(int32_t place, int32_t last)
{
    const int32_t nextMember = lowerBefore[place + 1] - 1;
    return nextMember + ((place - nextMember) & -last) - lowerBefore[place];
}

// Splits the places into groups of equal depth and notes where each starts; returns their
// number. Every place is written as a possible start and counted only where the depth
// changes: group edges fall anywhere, and a branch on them would be mispredicted at most of
// them.
static int32_t FindDepthGroups()
{
    int32_t groups = 0;
    uint32_t previousDepth = placeDepth[0] + 1; // unlike the first place's
    for (int32_t place = 0; place < SPOT_COUNT; place++) {
        const uint32_t depth = placeDepth[place];
        groupStart[groups] = place;
        groups += depth != previousDepth ? 1 : 0;
        previousDepth = depth;
    }
    groupStart[groups] = SPOT_COUNT;
    return groups;
}

// Writes the group of count spots from place first into _draw_spots by running its queue:
// its members arrive in index order, and every spot of smaller z arriving after one turns
// the queue by one; turning a queue of n spots n times changes nothing.
static void PlaceGroupByQueue(int32_t first, int32_t count)
{
    int32_t head = 0, tail = 0;
    for (int32_t j = 0; j < count; j++) {
        queue[tail++] = byDepth[first + j];
        const int32_t arrived = ArrivalsAfter(first + j, j + 1 == count ? 1 : 0);
        for (int32_t turns = arrived <= j ? arrived : arrived % (j + 1); turns > 0; turns--)
            queue[tail++] = queue[head++];
    }
    for (int32_t j = 0; j < count; j++)
        _draw_spots[first + j] = &_rot_spots[queue[head + j]];
}

// Returns the turn code of the group of count spots from place first, as far as the table
// knows its members. Every member the table knows is worked out, those past the group's end
// counting none: the loop runs the same way for every group, and with j fixed in each round
// the remainder is no division.
static int32_t TurnCodeOf(int32_t first, int32_t count)
{
    int32_t code = 0;
    for (int32_t j = 1; j < TABLED_MEMBERS; j++) {
        const int32_t inGroup = j < count ? -1 : 0;
        const int32_t arrivals = ArrivalsAfter(first + j, j + 1 == count ? 1 : 0) & inGroup;
        code += static_cast<int32_t>(static_cast<uint32_t>(arrivals) % (j + 1)) * ValueOfTurn(j);
    }
    return code;
}

// Writes the group of at most TABLED_MEMBERS spots from place first, which lies
// TABLED_MEMBERS places or more before the end, into _draw_spots in the order of its turn
// code. All TABLED_MEMBERS places are written: those past the group belong to the groups
// after it, which are written later.
static void PlaceGroupByTable(int32_t first, int32_t code)
{
    const uint8_t *member = GROUP_ORDERS.member[code];
    for (int32_t place = 0; place < TABLED_MEMBERS; place++)
        _draw_spots[first + place] = &_rot_spots[byDepth[first + member[place]]];
}

void SortItemsInGroups()
{
    OrderByDepth();
    CountLowerBefore();
    const int32_t groups = FindDepthGroups();
    // The codes first, in a loop of their own: every group's is independent of the others'.
    for (int32_t g = 0; g < groups; g++)
        groupCode[g] = TurnCodeOf(groupStart[g], groupStart[g + 1] - groupStart[g]);
    for (int32_t g = 0; g < groups; g++) {
        const int32_t first = groupStart[g], count = groupStart[g + 1] - first;
        if (count <= TABLED_MEMBERS && first <= SPOT_COUNT - TABLED_MEMBERS)
            PlaceGroupByTable(first, groupCode[g]);
        else
            PlaceGroupByQueue(first, count);
    }
}

} // namespace vorbel
