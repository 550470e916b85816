// cli/wav_length.cpp - walks a RIFF WAVE file's chunks up to its "data" chunk and divides the
// size declared there by the format chunk's byte rate. Reads only the chunk headers and the
// format fields, seeking past everything else; holds no state. Used by pipeline_run.cpp's
// warning about inputs that end before their declared length.
#include "cli/wav_length.h"

#include "cli/options.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr int MAX_CHUNKS = 64;                // chunks walked before giving up on a "data" one
constexpr uint32_t UNKNOWN_SIZE = 0xFFFFFFFF; // what streaming writers leave as the data size
constexpr size_t BYTE_RATE_OFFSET = 8;        // in the format chunk: format, channels, rate
constexpr size_t FORMAT_FIELDS = 12;          // the format chunk's bytes up to the byte rate's end

uint32_t little_endian_word(const unsigned char *bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// Reads the header of the next chunk: its four-letter name and its size; false at the end.
bool read_chunk_header(std::FILE *file, char name[4], uint32_t *size)
{
    unsigned char header[8];
    if (std::fread(header, 1, sizeof header, file) != sizeof header)
        return false;
    std::memcpy(name, header, 4);
    *size = little_endian_word(header + 4);
    return true;
}

// Walks the chunks after the RIFF header; fills the byte rate and the data size once both are
// found, in that order as every writer puts them.
bool find_rate_and_data(std::FILE *file, uint32_t *byte_rate, uint32_t *data_size)
{
    *byte_rate = 0;
    char name[4];
    uint32_t size = 0;
    for (int chunk = 0; chunk < MAX_CHUNKS && read_chunk_header(file, name, &size); chunk++) {
        if (std::memcmp(name, "data", 4) == 0) {
            *data_size = size;
            return *byte_rate != 0;
        }
        long skip = static_cast<long>(size) + (size & 1); // chunks are padded to even sizes
        if (std::memcmp(name, "fmt ", 4) == 0 && size >= FORMAT_FIELDS) {
            unsigned char fields[FORMAT_FIELDS];
            if (std::fread(fields, 1, sizeof fields, file) != sizeof fields)
                return false;
            *byte_rate = little_endian_word(fields + BYTE_RATE_OFFSET);
            skip -= static_cast<long>(sizeof fields);
        }
        if (std::fseek(file, skip, SEEK_CUR) != 0)
            return false;
    }
    return false;
}

} // namespace

int64_t wav_declared_length(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return TIME_NONE;
    unsigned char riff[12];
    uint32_t byte_rate = 0, data_size = 0;
    const bool found = std::fread(riff, 1, sizeof riff, file) == sizeof riff &&
                       std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0 &&
                       find_rate_and_data(file, &byte_rate, &data_size);
    std::fclose(file);
    if (!found || data_size == 0 || data_size == UNKNOWN_SIZE)
        return TIME_NONE;
    return static_cast<int64_t>(gst_util_uint64_scale(data_size, GST_SECOND, byte_rate));
}

} // namespace vorbel::cli
