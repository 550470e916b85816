// tests/host/vorbelvis_life_cycle_test.cpp - the vorbelvis element: what an instance makes on NULL
// to READY and frees on READY to NULL.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

// Returns how many threads this process runs now.
size_t thread_count()
{
    return static_cast<size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// An instance only made (as gst-inspect makes one) holds no thread: the frame clearing thread
// is made on NULL to READY and ended on READY to NULL, with the module copy and the FFT plan.
TEST(VorbelvisLifeCycle, MakesItsThreadOnReadyAndEndsItOnNull)
{
    const size_t before = thread_count();
    GstElement *element = gst_element_factory_make("vorbelvis", nullptr);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(thread_count(), before) << "an instance only made started a thread";
    ASSERT_EQ(gst_element_set_state(element, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(thread_count(), before + 1);
    ASSERT_EQ(gst_element_set_state(element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    // The thread has been joined; the system may list it for a moment after it has ended.
    const gint64 limit = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (thread_count() > before && g_get_monotonic_time() < limit)
        g_thread_yield();
    EXPECT_EQ(thread_count(), before);
    gst_object_unref(element);
}

} // namespace
