// tests/core/damaged_modules.h - copies of the built vorbel.svp cut short or with one header
// field damaged, as a half-copied install or a broken disk leaves them: the cases shared by the
// tests of the module file check and of the loader. Each damage names a piece of the problem
// text the check gives for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>
#include <unistd.h>

namespace damaged_modules {

using FileHeader = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// Returns the whole built module file.
inline std::string read_module()
{
    std::ifstream in(VORBEL_MODULE_FILE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline FileHeader file_header(const std::string &bytes)
{
    FileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

inline void set_file_header(std::string &bytes, const FileHeader &header)
{
    std::memcpy(&bytes[0], &header, sizeof header);
}

// Calls edit on the first program header of the given type, or on the last one when `last`.
inline void edit_segment(std::string &bytes, uint32_t type, bool last,
                         const std::function<void(ProgramHeader &)> &edit)
{
    const FileHeader header = file_header(bytes);
    for (int n = 0; n < header.e_phnum; n++) {
        const int index = last ? header.e_phnum - 1 - n : n;
        char *at = &bytes[header.e_phoff + static_cast<size_t>(index) * sizeof(ProgramHeader)];
        ProgramHeader segment;
        std::memcpy(&segment, at, sizeof segment);
        if (segment.p_type != type)
            continue;
        edit(segment);
        std::memcpy(at, &segment, sizeof segment);
        return;
    }
}

// Returns where to cut the file: every page boundary inside it, and odd points around the file
// header, the program headers and the end.
inline std::vector<size_t> cut_points(size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<size_t> cuts;
    for (size_t at = 0; at < size; at += page)
        cuts.push_back(at);
    const size_t header_end = sizeof(FileHeader);
    for (size_t at : {size_t{1}, header_end - 1, header_end, header_end + 1, size_t{1000},
                      size_t{30000}, size_t{80000}, size - 100, size - 1})
        if (at < size)
            cuts.push_back(at);
    return cuts;
}

// One damaged header field.
struct Damage {
    const char *name;
    std::function<void(std::string &)> apply;
    const char *problem; // a piece of the check's problem text
};

// A machine that is not this one.
#if defined(__x86_64__)
constexpr uint16_t OTHER_MACHINE = EM_AARCH64;
#else
constexpr uint16_t OTHER_MACHINE = EM_X86_64;
#endif

inline std::vector<Damage> damages()
{
    auto header_edit = [](std::function<void(FileHeader &)> edit) {
        return [edit](std::string &bytes) {
            FileHeader header = file_header(bytes);
            edit(header);
            set_file_header(bytes, header);
        };
    };
    return {
        {"bad magic", [](std::string &b) { b[1] = 'X'; }, "no ELF magic"},
        {"other word size", header_edit([](FileHeader &h) {
             h.e_ident[EI_CLASS] = h.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
         }),
         "another word size"},
        {"other byte order", header_edit([](FileHeader &h) {
             h.e_ident[EI_DATA] = h.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
         }),
         "another byte order"},
        {"other machine", header_edit([](FileHeader &h) { h.e_machine = OTHER_MACHINE; }),
         "another machine"},
        {"a program, not a shared object", header_edit([](FileHeader &h) { h.e_type = ET_EXEC; }),
         "not a shared object"},
        {"program headers of another size",
         header_edit([](FileHeader &h) { h.e_phentsize = sizeof(ProgramHeader) + 8; }),
         "no program headers"},
        {"program headers past the end",
         [](std::string &b) {
             FileHeader h = file_header(b);
             h.e_phoff = b.size() - sizeof(ProgramHeader);
             set_file_header(b, h);
         },
         "the program header table ends"},
        {"program header offset near 2^64",
         header_edit([](FileHeader &h) { h.e_phoff = UINTPTR_MAX - 8; }),
         "the program header table ends"},
        {"last load segment past the end",
         [](std::string &b) {
             const size_t size = b.size();
             edit_segment(b, PT_LOAD, true, [size](ProgramHeader &s) { s.p_offset = size - 16; });
         },
         "load segment"},
        {"first load segment longer than the file",
         [](std::string &b) {
             const size_t size = b.size();
             edit_segment(b, PT_LOAD, false,
                          [size](ProgramHeader &s) { s.p_filesz = s.p_memsz = size + 1; });
         },
         "load segment 0 ends"},
        {"load segment offset near 2^64",
         [](std::string &b) {
             edit_segment(b, PT_LOAD, true, [](ProgramHeader &s) { s.p_offset = UINTPTR_MAX - 8; });
         },
         "load segment"},
        {"load segment with more bytes in the file than in memory",
         [](std::string &b) {
             edit_segment(b, PT_LOAD, false, [](ProgramHeader &s) { s.p_memsz = s.p_filesz - 1; });
         },
         "more bytes in the file than in memory"},
        {"no dynamic segment",
         [](std::string &b) {
             edit_segment(b, PT_DYNAMIC, false, [](ProgramHeader &s) { s.p_type = PT_NULL; });
         },
         "no dynamic segment"},
        {"dynamic segment outside the load segments",
         [](std::string &b) {
             edit_segment(b, PT_DYNAMIC, false, [](ProgramHeader &s) { s.p_vaddr += 0x10000000; });
         },
         "dynamic segment lies outside"},
        {"dynamic segment past the end",
         [](std::string &b) {
             const size_t size = b.size();
             edit_segment(b, PT_DYNAMIC, false, [size](ProgramHeader &s) { s.p_offset = size; });
         },
         "past the end of the file"},
        {"section headers past the end",
         [](std::string &b) {
             FileHeader h = file_header(b);
             h.e_shoff = b.size() - 1;
             set_file_header(b, h);
         },
         "the section header table ends"},
    };
}

} // namespace damaged_modules
