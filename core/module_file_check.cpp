// core/module_file_check.cpp - checks a module file's ELF headers against the file's length.
// The file header must name a shared object of this build's word size, byte order and machine;
// the program header table, every segment's bytes, and the section header table must lie in
// the file; the dynamic segment must lie in the file part of a load segment, where the loader
// reads it from memory. Headers are copied out with memcpy (the bytes need not be aligned) and
// every bound is compared in 64 bits, so no header field can make a sum wrap. Keeps no state;
// the module loader calls it before each dlopen.
#include "core/module_file_check.h"

#include <cerrno>
#include <cstring>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The word size and byte order of the objects this build makes and loads.
#if UINTPTR_MAX == UINT64_MAX
using FileHeader = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
constexpr unsigned char NATIVE_CLASS = ELFCLASS64;
#else
using FileHeader = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
constexpr unsigned char NATIVE_CLASS = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char NATIVE_DATA = ELFDATA2LSB;
#else
constexpr unsigned char NATIVE_DATA = ELFDATA2MSB;
#endif

// The machine this build's code runs on, as the ELF header names it.
#if defined(__x86_64__)
constexpr uint16_t NATIVE_MACHINE = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t NATIVE_MACHINE = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t NATIVE_MACHINE = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t NATIVE_MACHINE = EM_ARM;
#elif defined(__powerpc64__)
constexpr uint16_t NATIVE_MACHINE = EM_PPC64;
#elif defined(__powerpc__)
constexpr uint16_t NATIVE_MACHINE = EM_PPC;
#elif defined(__s390__)
constexpr uint16_t NATIVE_MACHINE = EM_S390;
#elif defined(__riscv)
constexpr uint16_t NATIVE_MACHINE = EM_RISCV;
#elif defined(__mips__)
constexpr uint16_t NATIVE_MACHINE = EM_MIPS;
#elif defined(__sparc__) && UINTPTR_MAX == UINT64_MAX
constexpr uint16_t NATIVE_MACHINE = EM_SPARCV9;
#elif defined(__loongarch__) && defined(EM_LOONGARCH)
constexpr uint16_t NATIVE_MACHINE = EM_LOONGARCH;
#else
#error "no ELF machine number for this target: add it to the list above"
#endif

// Returns whether [offset, offset + length) lies inside a file of size bytes.
bool range_in_file(uint64_t offset, uint64_t length, size_t size)
{
    return offset <= size && length <= size - offset;
}

// Returns a problem text naming where a range ends and how long the file is.
std::string describe_end(const char *what, uint64_t offset, uint64_t length, size_t size)
{
    // A sum past 2^64 cannot be written as one number; it is past every file's end anyway.
    const std::string end = length <= UINT64_MAX - offset ? std::to_string(offset + length)
                                                          : std::string("beyond 2^64");
    return std::string(what) + " ends at byte " + end + ", past the end of the file (" +
           std::to_string(size) + " bytes)";
}

// Checks the file header's identity: magic number, word size, byte order, type and machine.
bool check_identity(const FileHeader &header, std::string *problem)
{
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        *problem = "not an ELF file (no ELF magic number)";
    else if (header.e_ident[EI_CLASS] != NATIVE_CLASS)
        *problem = "an ELF file for another word size (class " +
                   std::to_string(header.e_ident[EI_CLASS]) + ")";
    else if (header.e_ident[EI_DATA] != NATIVE_DATA)
        *problem = "an ELF file for another byte order";
    else if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        *problem = "an ELF file of an unknown version";
    else if (header.e_type != ET_DYN)
        *problem = "not a shared object (ELF type " + std::to_string(header.e_type) + ")";
    else if (header.e_machine != NATIVE_MACHINE)
        *problem = "a shared object for another machine (ELF machine " +
                   std::to_string(header.e_machine) + ", this one is " +
                   std::to_string(NATIVE_MACHINE) + ")";
    else
        return true;
    return false;
}

// Copies program header `index` out of bytes; the caller has checked the table's bounds.
ProgramHeader read_program_header(const uint8_t *bytes, const FileHeader &header, uint32_t index)
{
    ProgramHeader segment;
    std::memcpy(&segment, bytes + header.e_phoff + uint64_t{index} * sizeof segment,
                sizeof segment);
    return segment;
}

// Checks that the program header table lies in the file and has entries of this word size.
bool check_program_table(const FileHeader &header, size_t size, std::string *problem)
{
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 ||
        header.e_phnum == PN_XNUM) {
        *problem = "no program headers of this word size (" + std::to_string(header.e_phnum) +
                   " of " + std::to_string(header.e_phentsize) + " bytes)";
        return false;
    }
    const uint64_t table_length = uint64_t{header.e_phnum} * header.e_phentsize;
    if (!range_in_file(header.e_phoff, table_length, size)) {
        *problem = describe_end("the program header table", header.e_phoff, table_length, size);
        return false;
    }
    return true;
}

// Checks one segment: its file bytes lie in the file, and a load segment holds no more bytes
// in the file than in memory.
bool check_segment(const ProgramHeader &segment, uint32_t index, size_t size, std::string *problem)
{
    const std::string name =
        (segment.p_type == PT_LOAD ? "load segment " : "segment ") + std::to_string(index);
    if (!range_in_file(segment.p_offset, segment.p_filesz, size)) {
        *problem = describe_end(name.c_str(), segment.p_offset, segment.p_filesz, size);
        return false;
    }
    if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz) {
        *problem = name + " holds more bytes in the file than in memory";
        return false;
    }
    return true;
}

// Returns whether the dynamic segment's memory lies in the file part of some load segment.
bool is_dynamic_in_load_segment(const uint8_t *bytes, const FileHeader &header,
                                const ProgramHeader &dynamic)
{
    for (uint32_t index = 0; index < header.e_phnum; index++) {
        const ProgramHeader load = read_program_header(bytes, header, index);
        if (load.p_type == PT_LOAD && dynamic.p_vaddr >= load.p_vaddr &&
            dynamic.p_vaddr - load.p_vaddr <= load.p_filesz &&
            dynamic.p_filesz <= load.p_filesz - (dynamic.p_vaddr - load.p_vaddr))
            return true;
    }
    return false;
}

// Checks every segment, and that there is a load segment and a dynamic segment inside one.
bool check_segments(const uint8_t *bytes, size_t size, const FileHeader &header,
                    std::string *problem)
{
    bool have_load = false, have_dynamic = false;
    for (uint32_t index = 0; index < header.e_phnum; index++) {
        const ProgramHeader segment = read_program_header(bytes, header, index);
        if (!check_segment(segment, index, size, problem))
            return false;
        have_load = have_load || segment.p_type == PT_LOAD;
        if (segment.p_type != PT_DYNAMIC)
            continue;
        have_dynamic = true;
        if (!is_dynamic_in_load_segment(bytes, header, segment)) {
            *problem = "the dynamic segment lies outside the file part of every load segment";
            return false;
        }
    }
    if (!have_load || !have_dynamic) {
        *problem = have_load ? "no dynamic segment" : "no load segment";
        return false;
    }
    return true;
}

// Checks that the section header table, when there is one, lies in the file. The loader does
// not read it, but it is the last thing a linker writes: a file that ends before it was cut
// short, even where every segment happens to fit.
bool check_section_table(const FileHeader &header, size_t size, std::string *problem)
{
    if (header.e_shoff == 0)
        return true;
    // With 0 entries the count lives in the first entry, so that one at least must be there.
    const uint64_t entries = header.e_shnum != 0 ? header.e_shnum : 1;
    const uint64_t table_length = entries * header.e_shentsize;
    if (!range_in_file(header.e_shoff, table_length, size)) {
        *problem = describe_end("the section header table", header.e_shoff, table_length, size);
        return false;
    }
    return true;
}

// Reads up to size bytes of fd from its start into *bytes with pread, which leaves the position
// alone; a file that shrinks meanwhile is read as it is now.
bool read_from_start(int fd, size_t size, std::string *bytes, std::string *problem)
{
    bytes->assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, &(*bytes)[done], size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *problem = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes->resize(done);
    return true;
}

} // namespace

bool vorbel_module_file_check_bytes(const uint8_t *bytes, size_t size, std::string *problem)
{
    FileHeader header;
    if (bytes == nullptr || size < sizeof header) {
        *problem = "shorter than an ELF file header (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::memcpy(&header, bytes, sizeof header);
    return check_identity(header, problem) && check_program_table(header, size, problem) &&
           check_segments(bytes, size, header, problem) &&
           check_section_table(header, size, problem);
}

bool vorbel_module_file_check_fd(int fd, std::string *problem)
{
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *problem = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *problem = "not a regular file";
        return false;
    }
    std::string bytes;
    if (!read_from_start(fd, static_cast<size_t>(status.st_size), &bytes, problem))
        return false;
    return vorbel_module_file_check_bytes(reinterpret_cast<const uint8_t *>(bytes.data()),
                                          bytes.size(), problem);
}
