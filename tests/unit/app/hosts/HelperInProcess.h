// Test support: the root helper's main run in this process on the test's own
// files, its input fed from memory and what it says on stderr kept. Any
// thread; the paths name files of the test's folder only.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/hosts/HostsHelper.h"

namespace blinket::test {

// The helper's exit status for arguments and input; what it said in said.
inline int RunHelperInProcess(const std::vector<std::string>& arguments, const std::string& input,
                              const THostsPaths& paths, std::string& said) {
    const int in = ::memfd_create("input", MFD_CLOEXEC);
    EXPECT_EQ(static_cast<ssize_t>(input.size()), ::write(in, input.data(), input.size()));
    ::lseek(in, 0, SEEK_SET);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = ::open_memstream(&text, &size);
    const int status = HostsHelperMain(arguments, in, err, paths);
    std::fclose(err);
    ::close(in);
    said.assign(text, size);
    std::free(text);
    return status;
}

}  // namespace blinket::test
