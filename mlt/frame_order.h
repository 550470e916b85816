// mlt/frame_order.h - the order in which the filter draws the frames MLT hands it.
//
// The module builds each frame on the one before, but MLT does not hand frames over one by one:
// a consumer with several threads renders the images of frames n and n+1 at the same moment, a
// position may be asked for more than once (the first one at start, the last one while the
// workers run past the end), and an editor's preview drops frames or seeks. The filter's process
// callback, which MLT calls for each frame in the order the consumer asks for them, announces
// the frame's position here and gets a ticket; the image callback waits for its turn with that
// ticket and learns what to draw:
//   Reuse    the position is the one drawn last (or still kept): the frame already drawn
//   Continue the next position of the same history: one animation step
//   Restart  a jump (a seek, a loop, a cut, a position past the window, or the first frame):
//            a fresh history from this position
// Turns follow the tickets: a frame waits for the earlier ones within WINDOW tickets of it
// until each is drawn or withdrawn (a frame closed without its image), so the picture is the
// same whatever the consumer's thread count; a frame never waits for one further back, and never
// longer than the patience, so a preview that drops frames never hangs. A frame whose turn came
// after a later one was drawn (it waited past the patience) reuses a kept frame: it never steps
// the animation backwards. No MLT here; the filter keeps one FrameOrder per instance.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace vorbel_mlt {

// What the image callback does with its frame.
enum class FrameAction { Reuse, Continue, Restart };

class FrameOrder {
public:
    // Tickets a frame waits for: about the most threads a consumer renders images with.
    static constexpr uint64_t WINDOW = 16;

    explicit FrameOrder(std::chrono::milliseconds patience);

    // Announces a frame at position (the process callback); returns its ticket, never 0.
    uint64_t Announce(int64_t position);
    // Forgets a ticket whose frame was closed; nothing when it was drawn already.
    void Withdraw(uint64_t ticket);

    // One frame's turn: holds the filter's lock from Take to the end of its scope, so drawing
    // the frame and handing it over happen in order. Taking waits for the earlier tickets
    // (see the head of this file); Drawn records that the frame's picture is done.
    class Turn {
    public:
        Turn(FrameOrder *order, uint64_t ticket);
        ~Turn();
        FrameAction Action() const
        {
            return action_;
        }
        int64_t Position() const
        {
            return position_;
        }
        void Drawn();

    private:
        FrameOrder *order_;
        std::unique_lock<std::mutex> hold_;
        uint64_t ticket_;
        int64_t position_ = 0;
        FrameAction action_ = FrameAction::Restart;
    };

private:
    enum class State { Pending, Withdrawn };
    struct Entry {
        int64_t position;
        bool jump; // its position did not follow the frame announced before it
        State state;
    };

    bool MustWaitFor(uint64_t ticket) const;
    FrameAction ActionOf(uint64_t ticket, const Entry &entry) const;
    void Forget(uint64_t ticket);

    std::mutex lock_;
    std::condition_variable changed_;
    std::chrono::milliseconds patience_;
    std::map<uint64_t, Entry> entries_; // announced, not yet drawn
    uint64_t next_ticket_ = 1;
    int64_t last_announced_ = 0;
    bool announced_any_ = false;
    uint64_t last_drawn_ = 0; // ticket of the frame drawn last, 0 before the first
    int64_t last_drawn_position_ = 0;
};

} // namespace vorbel_mlt
