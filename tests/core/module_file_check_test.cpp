// tests/host/module_file_check_test.cpp - the check of a module file before it is loaded.
// The built vorbel.svp passes, from its bytes and from a descriptor; every cut of it (at each
// page boundary and at odd points) and every damaged header field of damaged_modules.h is
// refused with a reason. The loader's own refusals are in module_loader_test.cpp.
#include "core/module_file_check.h"
#include "tests/core/damaged_modules.h"

#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace damaged_modules;

bool check(const std::string &bytes, std::string *problem)
{
    return vorbel_module_file_check_bytes(reinterpret_cast<const uint8_t *>(bytes.data()),
                                          bytes.size(), problem);
}

// Returns a memory file holding bytes, its position at the end as after writing them.
int memory_file(const std::string &bytes)
{
    const int fd = memfd_create("module-file-check", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

TEST(ModuleFileCheck, AcceptsTheBuiltModule)
{
    const std::string module = read_module();
    ASSERT_GT(module.size(), 4096u);
    std::string problem;
    EXPECT_TRUE(check(module, &problem)) << problem;
    const int fd = memory_file(module);
    EXPECT_TRUE(vorbel_module_file_check_fd(fd, &problem)) << problem;
    // The check reads from the start and leaves the position where it was.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(module.size()));
    close(fd);
}

// Each cut is refused from the bytes and from a descriptor, and the reason is a cut one: a
// range that ends past the end of the file, or a file shorter than its header.
TEST(ModuleFileCheck, RefusesTheModuleCutAtAnyPoint)
{
    const std::string module = read_module();
    for (size_t cut : cut_points(module.size())) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        const std::string part = module.substr(0, cut);
        std::string problem;
        EXPECT_FALSE(check(part, &problem));
        const bool names_the_end = problem.find("past the end of the file (" + std::to_string(cut) +
                                                " bytes)") != std::string::npos;
        EXPECT_TRUE(names_the_end || problem.find("shorter than an ELF file header") == 0)
            << problem;
        std::string fd_problem;
        const int fd = memory_file(part);
        EXPECT_FALSE(vorbel_module_file_check_fd(fd, &fd_problem));
        EXPECT_EQ(fd_problem, problem);
        close(fd);
    }
}

TEST(ModuleFileCheck, RefusesDamagedHeaders)
{
    const std::string module = read_module();
    for (const Damage &damage : damages()) {
        SCOPED_TRACE(damage.name);
        std::string bytes = module;
        damage.apply(bytes);
        ASSERT_NE(bytes, module);
        std::string problem;
        EXPECT_FALSE(check(bytes, &problem));
        EXPECT_NE(problem.find(damage.problem), std::string::npos) << problem;
    }
}

// What is no regular file cannot be checked, and says so.
TEST(ModuleFileCheck, RefusesADescriptorThatIsNoFile)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string problem;
    EXPECT_FALSE(vorbel_module_file_check_fd(ends[0], &problem));
    EXPECT_EQ(problem, "not a regular file");
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(vorbel_module_file_check_fd(-1, &problem));
    EXPECT_EQ(problem.find("cannot read the file: "), 0u) << problem;
}

} // namespace
