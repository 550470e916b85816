// cli/audio_rates.h - the sample rates of the command's audio: what every audio source gives, and
// what every audio encoder of a render is given. An input may have any rate a file can declare,
// from 1 Hz up; these two rules, both applied by audioresample, keep each element after the
// source within what it takes.
#pragma once

namespace vorbel::cli {

// The lowest rate an audio source gives: a lower one is resampled up to it in the source, before
// the sound is split between the pictures and the sound (render's tee, play's tee). Upsampling
// from a low rate holds back the filter's length of input samples, about 24 of them, before it
// gives any sound: 24 s at 1 Hz, more than the queues after the tee hold (5 s), so a resampler
// behind the tee would wait for sound the visualiser branch holds up, and the render stalls. In
// the source nothing waits on the other side. 8000 Hz is the lowest rate of sound in use
// (telephones) and the lowest that every audio encoder takes (see ENCODED_AUDIO_RATE).
constexpr int LOWEST_AUDIO_RATE = 8000;

// The format every audio encoder of a render is given, whatever the input does: a chained Ogg
// file may change rate or channels half-way, which an audio encoder and muxer cannot follow.
// What each encoder takes: vorbisenc (WebM, Matroska) 1 to 200000 Hz, one to 255 channels;
// avenc_aac and voaacenc (MP4) only the rates of the AAC standard, 8000, 11025, 12000, 16000,
// 22050, 24000, 32000, 44100, 48000, 64000, 88200 and 96000 Hz (avenc_aac 7350 Hz too), and
// one or two channels (avenc_aac up to six). 44100 Hz stereo is among them for each, so every
// input is resampled to it (audioresample passes 44100 Hz through untouched).
constexpr int ENCODED_AUDIO_RATE = 44100;
constexpr int ENCODED_AUDIO_CHANNELS = 2;

} // namespace vorbel::cli
