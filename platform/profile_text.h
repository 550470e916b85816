// platform/profile_text.h - finding a key in the text of a profile (INI) file and composing
// the text with a value stored, for the profile functions (profile_file.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbel {

constexpr int MAX_PIECES = 12; // spans of text that make up a replacement file

// The whole file, in one block from malloc (data may be null when size is 0).
struct ProfileText {
    char *data;
    size_t size;
};

// A run of bytes: a name the caller passed (blanks trimmed), or a piece of a replacement file.
struct TextSpan {
    const char *data;
    size_t size;
};

// Where a key sits in the file text, or where it would go.
struct ProfileSpot {
    bool sectionFound;
    bool keyFound;
    size_t valueBegin, valueEnd; // the stored value, blanks trimmed, cut at a NUL (keyFound)
    size_t valueLineEnd;         // end of the value with whatever follows a NUL (keyFound)
    size_t sectionEnd;           // just past the section's last non-blank line (sectionFound)
};

// Returns name without the blanks around it.
TextSpan TrimName(const char *name);

// Finds key in the first section named section; only that section is searched.
ProfileSpot LocateKey(const ProfileText &text, TextSpan section, TextSpan key);

// Lists the pieces of the file text with key = value stored at spot; returns their count (at
// most MAX_PIECES). An added line always gets a line end, and a last line that had none gets
// one first.
int ComposeProfile(const ProfileText &text, const ProfileSpot &spot, TextSpan section, TextSpan key,
                   TextSpan value, TextSpan pieces[MAX_PIECES]);

// Frees the file text and empties it.
void ReleaseProfileText(ProfileText &text);

// Returns a value without one pair of matching quotes around it.
TextSpan StripQuotes(TextSpan value);

// Tells whether the key at spot already holds exactly value.
bool IsValueStored(const ProfileText &text, const ProfileSpot &spot, TextSpan value);

} // namespace vorbel
