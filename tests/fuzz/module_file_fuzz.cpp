// tests/fuzz/module_file_fuzz.cpp - arbitrary bytes as a module file before the loader.
// Each input is checked as the module loader checks a file, from its bytes (held in a buffer of
// exactly their length, so a read past them faults) and from a memory file of them. Properties:
// - the two checks agree, with the same problem text; a refusal always says why;
// - whenever the check accepts the bytes, a walk of its own over the ELF layout (field offsets
//   written out here, sums taken in 128 bits so none can wrap) finds the program header table
//   and every load segment's file bytes inside the input, each load segment with no more bytes
//   in the file than in memory: what the dynamic loader maps from a file of that length.
#include "core/module_file_check.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using Wide = unsigned __int128;

constexpr uint32_t LOAD_SEGMENT = 1; // the program header type of a segment the loader maps
constexpr bool WIDE_FILE = sizeof(void *) == 8;

// Reads a width-byte unsigned field at offset in this machine's byte order.
uint64_t ReadField(const uint8_t *bytes, size_t offset, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; i++) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const int shift = 8 * i;
#else
        const int shift = 8 * (width - 1 - i);
#endif
        value |= uint64_t{bytes[offset + i]} << shift;
    }
    return value;
}

// The offsets and widths of the fields the walk reads, for 64- and 32-bit files.
struct Layout {
    size_t phoff, phentsize, phnum; // in the file header
    int phoffWidth;
    size_t type, offset, filesz, memsz; // in a program header
    int wordWidth;
};
constexpr Layout LAYOUT =
    WIDE_FILE ? Layout{32, 54, 56, 8, 0, 8, 32, 40, 8} : Layout{28, 42, 44, 4, 0, 4, 16, 20, 4};

// Walks the accepted bytes' program headers and requires every load segment inside them.
void RequireLoadSegmentsInside(const uint8_t *bytes, size_t size)
{
    FUZZ_REQUIRE(size >= LAYOUT.phnum + 2);
    const uint64_t phoff = ReadField(bytes, LAYOUT.phoff, LAYOUT.phoffWidth);
    const uint64_t entry = ReadField(bytes, LAYOUT.phentsize, 2);
    const uint64_t count = ReadField(bytes, LAYOUT.phnum, 2);
    FUZZ_REQUIRE(Wide{phoff} + Wide{entry} * count <= size);
    FUZZ_REQUIRE(entry >= LAYOUT.memsz + LAYOUT.wordWidth);
    int loads = 0;
    for (uint64_t n = 0; n < count; n++) {
        const size_t at = static_cast<size_t>(phoff + n * entry);
        if (ReadField(bytes, at + LAYOUT.type, 4) != LOAD_SEGMENT)
            continue;
        const uint64_t offset = ReadField(bytes, at + LAYOUT.offset, LAYOUT.wordWidth);
        const uint64_t filesz = ReadField(bytes, at + LAYOUT.filesz, LAYOUT.wordWidth);
        const uint64_t memsz = ReadField(bytes, at + LAYOUT.memsz, LAYOUT.wordWidth);
        FUZZ_REQUIRE(Wide{offset} + filesz <= size);
        FUZZ_REQUIRE(filesz <= memsz);
        loads++;
    }
    FUZZ_REQUIRE(loads > 0);
}

// Returns the fd check's verdict on a memory file of the bytes; its problem goes to *problem.
bool CheckAsMemoryFile(const uint8_t *bytes, size_t size, std::string *problem)
{
    const int fd = memfd_create("module-file-fuzz", MFD_CLOEXEC);
    FUZZ_REQUIRE(fd >= 0);
    FUZZ_REQUIRE(size == 0 || write(fd, bytes, size) == static_cast<ssize_t>(size));
    const bool accepted = vorbel_module_file_check_fd(fd, problem);
    close(fd);
    return accepted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string problem, fdProblem;
    const bool accepted = vorbel_module_file_check_bytes(data, size, &problem);
    FUZZ_REQUIRE(CheckAsMemoryFile(data, size, &fdProblem) == accepted);
    FUZZ_REQUIRE(fdProblem == problem);
    if (!accepted) {
        FUZZ_REQUIRE(!problem.empty());
        return 0;
    }
    RequireLoadSegmentsInside(data, size);
    return 0;
}
