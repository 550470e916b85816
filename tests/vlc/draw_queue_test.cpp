// tests/vlc/draw_queue_test.cpp - the queue between VLC's audio thread and the draw thread, over
// VLC's block FIFO, and the runs it carries.
#include "vlc/draw_queue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

block_t *MakeRun(uint32_t host_word, bool ends_frame = false)
{
    vorbel_vlc::RunHeader header;
    header.ends_frame = ends_frame;
    header.host_word = host_word;
    const float samples[] = {0.5f, -0.5f};
    return vorbel_vlc::NewRun(header, samples, 1, 2, 2);
}

// Returns the host words of the items the queue holds now, taking them all.
std::vector<uint32_t> TakeAll(vorbel_vlc::DrawQueue *queue, size_t count,
                              std::vector<bool> *flushes)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; i++) {
        bool flushed = false;
        block_t *run = queue->Pop(&flushed);
        EXPECT_NE(run, nullptr);
        if (run == nullptr)
            break;
        words.push_back(vorbel_vlc::HeaderOf(run).host_word);
        flushes->push_back(flushed);
        block_Release(run);
    }
    return words;
}

// A run keeps the first channels of its samples, interleaved, after its header.
TEST(DrawQueue, RunsKeepTheFirstChannels)
{
    // Three frames of four channels: sample c of frame i is 10 i + c.
    const float samples[] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    struct Case {
        unsigned keep;
        std::vector<float> kept;
    };
    const Case cases[] = {{2, {0, 1, 10, 11, 20, 21}}, {1, {0, 10, 20}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keep);
        vorbel_vlc::RunHeader header;
        header.ends_frame = true;
        header.date = 123456789;
        header.host_word = 42;
        block_t *run = vorbel_vlc::NewRun(header, samples, 3, 4, c.keep);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->i_nb_samples, 3u);
        EXPECT_TRUE(vorbel_vlc::HeaderOf(run).ends_frame);
        EXPECT_EQ(vorbel_vlc::HeaderOf(run).date, 123456789);
        EXPECT_EQ(vorbel_vlc::HeaderOf(run).host_word, 42u);
        const float *kept = vorbel_vlc::SamplesOf(run);
        EXPECT_EQ(std::vector<float>(kept, kept + c.kept.size()), c.kept);
        block_Release(run);
    }
}

// Audio and frames are taken in the order they came; a flush drops what is queued and is
// reported once, with the first item after it; a full queue drops its oldest item.
TEST(DrawQueue, KeepsOrderDropsOnFlushAndWhenFull)
{
    vorbel_vlc::DrawQueue queue(3);
    std::vector<bool> flushes;
    queue.Push(MakeRun(1));
    queue.Push(MakeRun(2, true));
    EXPECT_EQ(TakeAll(&queue, 2, &flushes), (std::vector<uint32_t>{1, 2}));
    queue.Push(MakeRun(3));
    queue.Flush();
    queue.Push(MakeRun(4));
    queue.Push(MakeRun(5));
    EXPECT_EQ(TakeAll(&queue, 2, &flushes), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(flushes, (std::vector<bool>{false, false, true, false}));
    for (uint32_t word = 6; word <= 10; word++)
        queue.Push(MakeRun(word));
    EXPECT_EQ(TakeAll(&queue, 3, &flushes), (std::vector<uint32_t>{8, 9, 10}));
    EXPECT_EQ(queue.DroppedCount(), 2u);
}

// Close stops the queue while the draw thread waits in Pop: the thread returns and ends.
TEST(DrawQueue, StopWakesTheWaitingConsumer)
{
    vorbel_vlc::DrawQueue queue(4);
    std::promise<bool> result;
    std::thread consumer([&] {
        bool flushed = false;
        result.set_value(queue.Pop(&flushed) != nullptr);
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
        bool flushed = false;
        block_Release(queue.Pop(&flushed));
        taken.set_value();
        release.get_future().wait();
        finished = true;
        EXPECT_EQ(queue.Pop(&flushed), nullptr);
    });
    queue.Push(MakeRun(1, true));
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
// at once and says so. Without a flush the wait ends at its time; a flush before the consumer
// took its item leaves that item's wait alone.
TEST(DrawQueue, FlushCutsTheWaitForAFramesTimeShort)
{
    vorbel_vlc::DrawQueue queue(4);
    EXPECT_TRUE(queue.WaitUntil(std::chrono::steady_clock::now()));
    queue.Flush();
    queue.Push(MakeRun(1, true));
    bool flushed = false;
    block_Release(queue.Pop(&flushed));
    EXPECT_TRUE(flushed);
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
