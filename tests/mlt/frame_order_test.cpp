// tests/mlt/frame_order_test.cpp - the filter's turn order: the action each announced position
// gets, frames withdrawn or arriving late, and turns taken by threads in any order.
#include "mlt/frame_order.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using vorbel_mlt::FrameAction;
using vorbel_mlt::FrameOrder;

// Long enough that a turn that waits for a frame it should not wait for hangs the test.
constexpr std::chrono::milliseconds NEVER{600000};

std::string Letters(const std::vector<FrameAction> &actions)
{
    std::string letters;
    for (FrameAction action : actions)
        letters += action == FrameAction::Reuse ? 'U' : action == FrameAction::Continue ? 'C' : 'R';
    return letters;
}

// Announces the positions, then takes each turn in ticket order; returns the actions.
std::string DrawInOrder(FrameOrder *order, const std::vector<int64_t> &positions)
{
    std::vector<uint64_t> tickets;
    for (int64_t position : positions)
        tickets.push_back(order->Announce(position));
    std::vector<FrameAction> actions;
    for (uint64_t ticket : tickets) {
        FrameOrder::Turn turn(order, ticket);
        actions.push_back(turn.Action());
        turn.Drawn();
    }
    return Letters(actions);
}

TEST(MltFrameOrder, GivesEachPositionItsAction)
{
    struct Case {
        const char *name;
        std::vector<int64_t> positions;
        const char *actions; // R restart, C continue, U reuse
    };
    const Case cases[] = {
        {"the first frame restarts, the next ones continue", {0, 1, 2}, "RCC"},
        {"a position asked for again reuses its frame", {0, 0, 1, 2, 2, 2}, "RUCCUU"},
        {"a seek back is a jump", {0, 1, 2, 0, 1}, "RCCRC"},
        {"a seek forward is a jump", {0, 1, 5, 6}, "RCRC"},
        {"a loop back to the position before is a jump", {3, 4, 3, 4}, "RCRC"},
        {"a start past zero is the first frame", {40, 41}, "RC"},
    };
    for (const Case &c : cases) {
        FrameOrder order(NEVER);
        EXPECT_EQ(DrawInOrder(&order, c.positions), c.actions) << c.name;
    }
}

// Draws the first position, withdraws every one between (frames closed unrendered, as a preview
// drops them) and returns the action of the last. A turn that waited for a withdrawn frame would
// hang the test.
FrameAction ActionAfterWithdrawn(const std::vector<int64_t> &positions)
{
    FrameOrder order(NEVER);
    std::vector<uint64_t> tickets;
    for (int64_t position : positions)
        tickets.push_back(order.Announce(position));
    {
        FrameOrder::Turn turn(&order, tickets.front());
        turn.Drawn();
    }
    for (size_t i = 1; i + 1 < tickets.size(); ++i)
        order.Withdraw(tickets[i]);
    FrameOrder::Turn turn(&order, tickets.back());
    return turn.Action();
}

TEST(MltFrameOrder, GoesOnPastWithdrawnFramesWithinTheWindow)
{
    std::vector<int64_t> past_the_window;
    for (int64_t position = 0; position <= int64_t{FrameOrder::WINDOW} + 1; ++position)
        past_the_window.push_back(position);
    struct Case {
        const char *name;
        std::vector<int64_t> positions;
        FrameAction action;
    };
    const Case cases[] = {
        {"a dropped frame: the animation goes on", {0, 1, 2}, FrameAction::Continue},
        {"a withdrawn seek still starts afresh", {0, 50, 51}, FrameAction::Restart},
        {"more frames dropped than the window: a jump", past_the_window, FrameAction::Restart},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Letters({ActionAfterWithdrawn(c.positions)}), Letters({c.action})) << c.name;
}

// A frame the consumer holds without rendering or closing it delays the next one by the
// patience only; when its turn finally comes, it never steps the animation back.
TEST(MltFrameOrder, StopsWaitingAfterThePatienceAndNeverStepsBack)
{
    FrameOrder order(std::chrono::milliseconds(50));
    const uint64_t held = order.Announce(0);
    const uint64_t next = order.Announce(1);
    {
        FrameOrder::Turn turn(&order, next);
        EXPECT_EQ(turn.Action(), FrameAction::Restart);
        turn.Drawn();
    }
    FrameOrder::Turn late(&order, held);
    EXPECT_EQ(late.Action(), FrameAction::Reuse);
}

// Workers render frames as a consumer's threads do, several at once: here each of four takes
// every fourth frame, the one with the latest frame of each four first, so later tickets reach
// their turns before earlier ones. The turns still come in ticket order with the actions of a
// single thread.
TEST(MltFrameOrder, TakesTurnsInTicketOrderWhateverTheThreads)
{
    const std::vector<int64_t> positions = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 2, 3, 4, 5};
    FrameOrder sequential(NEVER);
    const std::string expected = DrawInOrder(&sequential, positions);

    constexpr size_t WORKERS = 4;
    FrameOrder order(NEVER);
    std::vector<uint64_t> tickets;
    for (int64_t position : positions)
        tickets.push_back(order.Announce(position));
    // Written inside turns only, which hold the order's lock.
    std::vector<FrameAction> actions;
    std::vector<uint64_t> drawn;
    auto worker = [&](size_t first) {
        for (size_t i = first; i < tickets.size(); i += WORKERS) {
            FrameOrder::Turn turn(&order, tickets[i]);
            actions.push_back(turn.Action());
            drawn.push_back(tickets[i]);
            turn.Drawn();
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < WORKERS; ++t)
        threads.emplace_back(worker, WORKERS - 1 - t);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(drawn, tickets);
    EXPECT_EQ(Letters(actions), expected);
}

} // namespace
