// A program that has the sound-server wrapper but not the client library: the library comes in
// only with a shared object loaded into a private scope (RTLD_LOCAL), as it would with a plugin.
//   olto-test-pulse-local-scope <caller library>   the caller's calls reach the wrapper, which
//                                                   passes them on to the privately loaded library
//   olto-test-pulse-local-scope                    the wrapper is called while no library is loaded
#include "PulseCaller.h"

#include <cstdio>
#include <dlfcn.h>

namespace {
template <typename Function>
Function callerFunction(void *caller, const char *name)
{
    return reinterpret_cast<Function>(dlsym(caller, name));
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        pa_context_unref(nullptr);
        std::puts("returned");
        return 0;
    }
    void *caller = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!caller) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    if (dlsym(RTLD_NEXT, "pa_context_unref") || !dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        std::puts("the library is not loaded in a private scope only");
        return 2;
    }
    const auto bindings = callerFunction<OltoTestPulseBindings (*)()>(caller, "olto_test_pulse_bindings")();
    if (bindings.contextDisconnect != reinterpret_cast<void *>(&pa_context_disconnect)
        || bindings.contextUnref != reinterpret_cast<void *>(&pa_context_unref)
        || bindings.contextNew != reinterpret_cast<void *>(&pa_context_new)
        || bindings.threadedMainloopNew != reinterpret_cast<void *>(&pa_threaded_mainloop_new)
        || bindings.threadedMainloopFree != reinterpret_cast<void *>(&pa_threaded_mainloop_free)) {
        std::puts("the caller's calls do not reach the wrapper");
        return 2;
    }
    const int status = callerFunction<int (*)()>(caller, "olto_test_pulse_round_trip")();
    std::printf("round trip %d\n", status);
    return status == 0 ? 0 : 1;
}
