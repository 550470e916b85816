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
// later moves the front to the back. Owns the scratch arrays of that computation.
#include "raster/depth_order.h"

#include "raster/draw_path.h"

#include <cstring>

namespace vorbel {

_item *_draw_spots[SPOT_COUNT];

constexpr int32_t DIGIT_BITS = 11;                // bits of depth sorted by one counting pass
constexpr int32_t DIGIT_VALUES = 1 << DIGIT_BITS; // buckets of one pass

static int32_t byDepth[SPOT_COUNT];        // spot indices, ascending z, equal z in index order
static int32_t passScratch[SPOT_COUNT];    // the order being built by one counting pass
static int32_t digitStart[DIGIT_VALUES];   // first place of each digit's spots in a pass
static int32_t groupStart[SPOT_COUNT + 1]; // per depth group: its first place in byDepth
static int32_t queue[SPOT_COUNT];          // one group's queue; pushes never pass the end

constexpr int32_t BITS_PER_WORD = 32;
constexpr int32_t SPOT_WORDS = (SPOT_COUNT + BITS_PER_WORD - 1) / BITS_PER_WORD;
static uint32_t smallerSpots[SPOT_WORDS];    // bit i: spot i has a smaller z than the group
static int32_t smallerBelowWord[SPOT_WORDS]; // bits set in smallerSpots before each word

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

// Returns spot i's depth above the smallest depth: unsigned, so that any two int32 depths
// compare as their difference does.
static uint32_t DepthAbove(int32_t i, int32_t smallest)
{
    return static_cast<uint32_t>(_rot_spots[i].z) - static_cast<uint32_t>(smallest);
}

// Sorts byDepth by one digit of the depth, keeping the order of equal digits; the digit takes
// values below buckets (at most DIGIT_VALUES).
static void SortByDigit(int32_t shift, int32_t smallest, int32_t buckets)
{
    std::memset(digitStart, 0, sizeof digitStart[0] * static_cast<size_t>(buckets));
    for (int32_t i = 0; i < SPOT_COUNT; i++)
        digitStart[(DepthAbove(byDepth[i], smallest) >> shift) & (DIGIT_VALUES - 1)]++;
    int32_t place = 0;
    for (int32_t b = 0; b < buckets; b++) {
        const int32_t count = digitStart[b];
        digitStart[b] = place;
        place += count;
    }
    for (int32_t i = 0; i < SPOT_COUNT; i++) {
        const int32_t spot = byDepth[i];
        passScratch[digitStart[(DepthAbove(spot, smallest) >> shift) & (DIGIT_VALUES - 1)]++] =
            spot;
    }
    std::memcpy(byDepth, passScratch, sizeof byDepth);
}

// Fills byDepth with the spot indices in ascending z, equal z in index order: counting
// passes over the depth above the smallest, low digit first, as many as the range of depths
// needs; depths of a frame span a few hundred, so one pass over that many buckets does it.
static void OrderByDepth()
{
    int32_t smallest = _rot_spots[0].z, largest = _rot_spots[0].z;
    for (int32_t i = 0; i < SPOT_COUNT; i++) {
        byDepth[i] = i;
        smallest = _rot_spots[i].z < smallest ? _rot_spots[i].z : smallest;
        largest = _rot_spots[i].z > largest ? _rot_spots[i].z : largest;
    }
    const uint32_t range = static_cast<uint32_t>(largest) - static_cast<uint32_t>(smallest);
    for (int32_t shift = 0; shift < 32 && (range >> shift) != 0; shift += DIGIT_BITS) {
        const uint32_t top = range >> shift;
        SortByDigit(shift, smallest,
                    top < DIGIT_VALUES ? static_cast<int32_t>(top) + 1 : DIGIT_VALUES);
    }
}

// Splits byDepth into groups of equal depth and notes where each starts; returns their number.
// Every place is written as a possible start and counted only where the depth changes: group
// edges fall anywhere, and a branch on them would be mispredicted at most of them.
static int32_t FindDepthGroups()
{
    int32_t groups = 0;
    int32_t previousDepth = _rot_spots[byDepth[0]].z;
    for (int32_t place = 0; place < SPOT_COUNT; place++) {
        const int32_t depth = _rot_spots[byDepth[place]].z;
        groupStart[groups] = place;
        groups += place == 0 || depth != previousDepth ? 1 : 0;
        previousDepth = depth;
    }
    groupStart[groups] = SPOT_COUNT;
    return groups;
}

// Returns the number of bits set in a word.
static int32_t CountBits(uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int32_t>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// Counts spot among the spots of a smaller z than the groups still to come. Every word's count
// is visited, those above the spot's word adding one: a loop of fixed length, which the
// compiler turns into a few vector adds, where one from the spot's word on ended at a
// different place for every spot and was mispredicted.
static void AddSmallerSpot(int32_t spot)
{
    const int32_t word = spot / BITS_PER_WORD;
    smallerSpots[word] |= 1u << (spot % BITS_PER_WORD);
    for (int32_t w = 0; w < SPOT_WORDS; w++)
        smallerBelowWord[w] += w > word ? 1 : 0;
}

// Returns how many spots of a lower index than spot have a smaller z than its group.
static int32_t SmallerSpotsBefore(int32_t spot)
{
    const uint32_t bit = 1u << (spot % BITS_PER_WORD);
    return smallerBelowWord[spot / BITS_PER_WORD] +
           CountBits(smallerSpots[spot / BITS_PER_WORD] & (bit - 1u));
}

// Writes group g's spots into _draw_spots in the exchange sort's order; smallerSpots and
// smallerBelowWord hold the spots of the groups before it. Its members arrive in index order;
// between two of them (and after the last) every arriving spot of smaller z turns the queue
// by one, and turning a queue of n spots n times changes nothing.
static void PlaceGroup(int32_t g)
{
    const int32_t first = groupStart[g], count = groupStart[g + 1] - first;
    int32_t head = 0, tail = 0;
    int32_t smallerBeforeMember = SmallerSpotsBefore(byDepth[first]);
    for (int32_t j = 0; j < count; j++) {
        queue[tail++] = byDepth[first + j];
        // All spots of smaller z come before the group: first of them arrive in all.
        const int32_t smallerBeforeNext =
            j + 1 < count ? SmallerSpotsBefore(byDepth[first + j + 1]) : first;
        // Mostly fewer arrive than the queue holds; the division is kept for the rest.
        const int32_t arrived = smallerBeforeNext - smallerBeforeMember;
        for (int32_t turns = arrived <= j ? arrived : arrived % (j + 1); turns > 0; turns--)
            queue[tail++] = queue[head++];
        smallerBeforeMember = smallerBeforeNext;
    }
    for (int32_t j = 0; j < count; j++)
        _draw_spots[first + j] = &_rot_spots[queue[head + j]];
}

void SortItemsInGroups()
{
    OrderByDepth();
    const int32_t groups = FindDepthGroups();
    std::memset(smallerSpots, 0, sizeof smallerSpots);
    std::memset(smallerBelowWord, 0, sizeof smallerBelowWord);
    for (int32_t g = 0; g < groups; g++) {
        const int32_t first = groupStart[g], count = groupStart[g + 1] - first;
        // A group of one spot is never turned, so it needs no counts.
        if (count == 1)
            _draw_spots[first] = &_rot_spots[byDepth[first]];
        else
            PlaceGroup(g);
        for (int32_t place = first; place < first + count; place++)
            AddSmallerSpot(byDepth[place]);
    }
}

} // namespace vorbel
