#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testing_support {

// Writes beyond `bytes` into any file of this process fail with EFBIG while
// it lives, as on a full disk; SIGXFSZ is ignored meanwhile so the process
// goes on. Keep the files the test itself writes meanwhile small.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        FActive = getrlimit(RLIMIT_FSIZE, &FOld) == 0;
        if (FActive) {
            rlimit limited = FOld;
            limited.rlim_cur = bytes;
            FActive = setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
    }
    ~ScopedFileSizeLimit()
    {
        if (FActive)
            setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

    bool active() const { return FActive; }

private:
    rlimit FOld{};
    bool FActive = false;
    void (*FOldHandler)(int) = SIG_DFL;
};

} // namespace testing_support
