// mlt/frame_order.cpp - tickets, turns and the action of each frame (see frame_order.h). Owns
// the announced frames not yet drawn and the last drawn one, all under one lock.
#include "mlt/frame_order.h"

namespace vorbel_mlt {

FrameOrder::FrameOrder(std::chrono::milliseconds patience) : patience_(patience) {}

uint64_t FrameOrder::Announce(int64_t position)
{
    std::lock_guard<std::mutex> hold(lock_);
    // A position asked for again, or the next one, goes on with the history; anything else is a
    // jump. Deciding here, in the order frames are asked for, keeps a worker that renders a
    // later frame first from taking it for a jump.
    const bool follows =
        announced_any_ && (position == last_announced_ || position == last_announced_ + 1);
    const uint64_t ticket = next_ticket_++;
    entries_[ticket] = Entry{position, !follows, State::Pending};
    last_announced_ = position;
    announced_any_ = true;
    return ticket;
}

void FrameOrder::Withdraw(uint64_t ticket)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = entries_.find(ticket);
        if (found == entries_.end())
            return;
        // A jump flag still counts for the frames after it, so a withdrawn entry stays until a
        // later frame is drawn.
        if (ticket < last_drawn_)
            entries_.erase(found);
        else
            found->second.state = State::Withdrawn;
    }
    changed_.notify_all();
}

bool FrameOrder::MustWaitFor(uint64_t ticket) const
{
    const uint64_t first = ticket > WINDOW ? ticket - WINDOW : 0;
    for (auto it = entries_.lower_bound(first); it != entries_.end() && it->first < ticket; ++it) {
        if (it->second.state == State::Pending)
            return true;
    }
    return false;
}

FrameAction FrameOrder::ActionOf(uint64_t ticket, const Entry &entry) const
{
    if (last_drawn_ == 0)
        return FrameAction::Restart;
    // Its turn came after a later frame's: the animation never steps back.
    if (ticket < last_drawn_)
        return FrameAction::Reuse;
    if (ticket - last_drawn_ > WINDOW)
        return FrameAction::Restart;
    for (auto it = entries_.upper_bound(last_drawn_); it != entries_.end() && it->first <= ticket;
         ++it) {
        if (it->second.jump)
            return FrameAction::Restart;
    }
    return entry.position == last_drawn_position_ ? FrameAction::Reuse : FrameAction::Continue;
}

void FrameOrder::Forget(uint64_t ticket)
{
    entries_.erase(ticket);
    if (ticket <= last_drawn_)
        return;
    last_drawn_ = ticket;
    // Withdrawn frames before the one drawn last no longer tell anything.
    for (auto it = entries_.begin(); it != entries_.end() && it->first < last_drawn_;) {
        if (it->second.state == State::Withdrawn)
            it = entries_.erase(it);
        else
            ++it;
    }
}

FrameOrder::Turn::Turn(FrameOrder *order, uint64_t ticket)
    : order_(order), hold_(order->lock_), ticket_(ticket)
{
    const auto deadline = std::chrono::steady_clock::now() + order->patience_;
    order->changed_.wait_until(hold_, deadline, [&] { return !order->MustWaitFor(ticket); });
    auto found = order->entries_.find(ticket);
    if (found == order->entries_.end()) {
        // A frame the process callback never announced: show what was drawn last.
        action_ = order->last_drawn_ == 0 ? FrameAction::Restart : FrameAction::Reuse;
        position_ = order->last_drawn_position_;
        ticket_ = 0;
        return;
    }
    position_ = found->second.position;
    action_ = order->ActionOf(ticket, found->second);
}

void FrameOrder::Turn::Drawn()
{
    if (ticket_ == 0)
        return;
    if (ticket_ > order_->last_drawn_)
        order_->last_drawn_position_ = position_;
    order_->Forget(ticket_);
    ticket_ = 0;
}

FrameOrder::Turn::~Turn()
{
    // A turn that drew nothing (the image could not be had) counts as withdrawn.
    if (ticket_ != 0) {
        auto found = order_->entries_.find(ticket_);
        if (found != order_->entries_.end())
            found->second.state = State::Withdrawn;
    }
    hold_.unlock();
    order_->changed_.notify_all();
}

} // namespace vorbel_mlt
