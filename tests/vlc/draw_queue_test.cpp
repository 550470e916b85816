// tests/vlc/draw_queue_test.cpp - the queue between VLC's audio thread and the draw thread.
#include "vlc/draw_queue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

vorbel_vlc::DrawWork Work(uint32_t host_word, bool draw = false)
{
    vorbel_vlc::DrawWork work;
    work.samples = {0.5f, -0.5f};
    work.channels = 2;
    work.rate = 44100;
    work.draw = draw;
    work.host_word = host_word;
    return work;
}

// Returns the host words of the items the queue holds now, taking them all.
std::vector<uint32_t> TakeAll(vorbel_vlc::DrawQueue *queue, size_t count,
                              std::vector<bool> *flushes)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; i++) {
        vorbel_vlc::DrawWork work;
        bool flushed = false;
        EXPECT_TRUE(queue->Pop(&work, &flushed));
        words.push_back(work.host_word);
        flushes->push_back(flushed);
    }
    return words;
}

// Audio and frames are taken in the order they came; a flush drops what is queued and is
// reported once, with the first item after it; a full queue drops its oldest item.
TEST(DrawQueue, KeepsOrderDropsOnFlushAndWhenFull)
{
    vorbel_vlc::DrawQueue queue(3);
    std::vector<bool> flushes;
    queue.Push(Work(1));
    queue.Push(Work(2, true));
    EXPECT_EQ(TakeAll(&queue, 2, &flushes), (std::vector<uint32_t>{1, 2}));
    queue.Push(Work(3));
    queue.Flush();
    queue.Push(Work(4));
    queue.Push(Work(5));
    EXPECT_EQ(TakeAll(&queue, 2, &flushes), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(flushes, (std::vector<bool>{false, false, true, false}));
    for (uint32_t word = 6; word <= 10; word++)
        queue.Push(Work(word));
    EXPECT_EQ(TakeAll(&queue, 3, &flushes), (std::vector<uint32_t>{8, 9, 10}));
    EXPECT_EQ(queue.DroppedCount(), 2u);
}

// Close stops the queue while the draw thread waits in Pop: the thread returns and ends.
TEST(DrawQueue, StopWakesTheWaitingConsumer)
{
    vorbel_vlc::DrawQueue queue(4);
    std::promise<bool> result;
    std::thread consumer([&] {
        vorbel_vlc::DrawWork work;
        bool flushed = false;
        result.set_value(queue.Pop(&work, &flushed));
    });
    queue.Stop();
    consumer.join();
    EXPECT_FALSE(result.get_future().get());
}

// The drain at the end of a stream returns only once the consumer has finished the last item,
// not merely taken it.
TEST(DrawQueue, IdleOnlyOnceTheLastItemIsFinished)
{
    vorbel_vlc::DrawQueue queue(4);
    std::promise<void> taken, release;
    std::atomic<bool> finished{false};
    std::thread consumer([&] {
        vorbel_vlc::DrawWork work;
        bool flushed = false;
        queue.Pop(&work, &flushed);
        taken.set_value();
        release.get_future().wait();
        finished = true;
        queue.Pop(&work, &flushed);
    });
    queue.Push(Work(1, true));
    taken.get_future().wait();
    std::thread drain([&] {
        queue.WaitUntilIdle();
        EXPECT_TRUE(finished);
    });
    release.set_value();
    drain.join();
    queue.Stop();
    consumer.join();
}

// A seek while the draw thread waits for a frame's time makes that frame stale: the wait ends
// at once and says so. Without a flush the wait ends at its time.
TEST(DrawQueue, FlushCutsTheWaitForAFramesTimeShort)
{
    vorbel_vlc::DrawQueue queue(4);
    EXPECT_TRUE(queue.WaitUntil(std::chrono::steady_clock::now()));
    std::promise<bool> result;
    std::thread consumer([&] {
        result.set_value(queue.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1)));
    });
    queue.Flush();
    consumer.join();
    EXPECT_FALSE(result.get_future().get());
}

} // namespace
