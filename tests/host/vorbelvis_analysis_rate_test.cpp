// tests/host/vorbelvis_analysis_rate_test.cpp - the vorbelvis element: the same music gives the
// same audio record at any sample rate.
#include "tests/host/vorbelvis_harness.h"
#include "tests/support/partials_music.h"

using namespace vorbelvis_test;

namespace {

// A signal given as a function of time, so that it can be sampled at any rate.
using Signal = double (*)(double t, guint channel);

double tone(double t, guint channel)
{
    return 0.7 * std::sin(2.0 * G_PI * (440.0 + 110.0 * channel) * t);
}

// Music-like: the partials of the shared test music.
double music(double t, guint channel)
{
    return vorbel_test::PartialsMusic(t, static_cast<int>(channel));
}

std::vector<gint16> sample_signal(Signal signal, guint rate, guint64 frames)
{
    std::vector<gint16> samples(frames * 2);
    for (guint64 i = 0; i < frames; i++)
        for (guint c = 0; c < 2; c++)
            samples[i * 2 + c] =
                static_cast<gint16>(std::lround(signal(static_cast<double>(i) / rate, c) * 32767));
    return samples;
}

// Returns the record of each of the 30 frames of the first second of the signal at this rate,
// at 30/1 (a whole number of samples per frame at every rate below). The stream goes on for
// 10 ms more, beyond the resampler's look-ahead at every rate, so that the last compared frame
// is resampled from music and not from the silence that stands in for the look-ahead at the
// end of a stream. The probe module copies the record into the frame.
std::vector<VisData> records_at(Signal signal, guint rate)
{
    Harness harness({{"module", std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_probe.svp"}},
                    audio_caps(rate, 2),
                    "video/x-raw,format=BGRx,width=32,height=16,framerate=30/1");
    EXPECT_EQ(harness.push(sample_signal(signal, rate, rate + rate / 100), rate, 2, 1000, 0),
              GST_FLOW_OK);
    harness.push_eos();
    std::vector<GstBuffer *> frames = harness.pull_all();
    std::vector<VisData> records(std::min<size_t>(frames.size(), 30));
    for (size_t n = 0; n < records.size(); n++)
        gst_buffer_extract(frames[n], 0, &records[n], sizeof(VisData));
    unref_all(frames);
    return records;
}

// The same music sampled at 22.05, 48 and 96 kHz gives the records of 44.1 kHz: the waveform
// within 3 of 256 steps (the resampler's filter rounds the steep parts of a wave by a step or
// two) and the spectrum within 1 dB (4 steps). Before
// the analysis was resampled, 96 kHz audio gave a waveform of half the time span and peaks
// several steps higher.
TEST(VorbelvisAnalysisRate, SameMusicGivesTheSameRecordAtAnyRate)
{
    struct Case {
        const char *name;
        Signal signal;
    };
    const Case cases[] = {{"tone", tone}, {"music", music}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_probe_reset(0);
        const std::vector<VisData> reference = records_at(c.signal, 44100);
        ASSERT_EQ(reference.size(), 30u);
        for (guint rate : {22050u, 48000u, 96000u}) {
            SCOPED_TRACE(rate);
            const std::vector<VisData> records = records_at(c.signal, rate);
            ASSERT_EQ(records.size(), reference.size());
            int wave_diff = 0, spectrum_diff = 0, peak = 0;
            for (size_t n = 0; n < records.size(); n++) {
                for (int ch = 0; ch < 2; ch++) {
                    for (int i = 0; i < 512; i++)
                        wave_diff = std::max(wave_diff, std::abs(records[n].waveform[ch][i] -
                                                                 reference[n].waveform[ch][i]));
                    for (int bin = 0; bin < 256; bin++) {
                        spectrum_diff =
                            std::max(spectrum_diff, std::abs(records[n].spectrum[ch][bin] -
                                                             reference[n].spectrum[ch][bin]));
                        peak = std::max<int>(peak, reference[n].spectrum[ch][bin]);
                    }
                }
            }
            EXPECT_LE(wave_diff, 3);
            EXPECT_LE(spectrum_diff, 4);
            // The comparison holds something: the music reaches well above the floor.
            EXPECT_GT(peak, 150);
        }
    }
}

} // namespace
