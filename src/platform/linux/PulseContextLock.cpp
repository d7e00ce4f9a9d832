// Qt's sound engine (Qt 6.4) disconnects and frees its sound-server context without holding its
// threaded loop's lock while the loop's thread still runs. It does so when the process ends, as
// its static engines go: the loop thread, woken by the teardown, then walks the loop's event lists
// while they are being changed, and the process aborts inside libpulse ("Assertion
// 'm->io_events_please_scan == 0' failed"). Every process that used audio can end that way.
//
// The program defines the two calls itself, so that the dynamic linker binds Qt's calls (and ours)
// here: each takes the lock the library asks for when it is called from outside the loop's thread,
// then calls the library's own function. To know a context's loop, the loops and contexts are
// recorded as they are made. The linker is told to keep this file (see the folder's CMake file).

#include "platform/linux/PulseLoopLock.h"

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<const pa_mainloop_api *, pa_threaded_mainloop *>> loops;
    std::vector<std::pair<const pa_context *, pa_threaded_mainloop *>> contexts;
};

// Never destroyed: the engines go in the last exit handlers, after this program's own statics.
Registry &registry()
{
    static auto *instance = new Registry;
    return *instance;
}

template <typename Function>
Function libraryFunction(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

pa_threaded_mainloop *loopOf(const pa_context *context)
{
    Registry &known = registry();
    const std::lock_guard guard(known.mutex);
    for (const auto &[candidate, loop] : known.contexts) {
        if (candidate == context)
            return loop;
    }
    return nullptr;
}

void recordContext(pa_context *context, const pa_mainloop_api *api)
{
    if (!context)
        return;
    Registry &known = registry();
    const std::lock_guard guard(known.mutex);
    pa_threaded_mainloop *owner = nullptr;
    for (const auto &[candidate, loop] : known.loops) {
        if (candidate == api)
            owner = loop;
    }
    // A freed context's address can come back for a new one.
    std::erase_if(known.contexts, [context](const auto &entry) { return entry.first == context; });
    if (owner)
        known.contexts.emplace_back(context, owner);
}

} // namespace

extern "C" {

// Keeps this file in every program that links the platform library.
__attribute__((visibility("default"))) int olto_pulse_context_lock_anchor = 0;

__attribute__((visibility("default"))) pa_threaded_mainloop *pa_threaded_mainloop_new(void)
{
    static const auto make = libraryFunction<pa_threaded_mainloop *(*)()>("pa_threaded_mainloop_new");
    pa_threaded_mainloop *loop = make();
    if (loop) {
        Registry &known = registry();
        const std::lock_guard guard(known.mutex);
        known.loops.emplace_back(pa_threaded_mainloop_get_api(loop), loop);
    }
    return loop;
}

__attribute__((visibility("default"))) void pa_threaded_mainloop_free(pa_threaded_mainloop *loop)
{
    static const auto release = libraryFunction<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_free");
    {
        Registry &known = registry();
        const std::lock_guard guard(known.mutex);
        std::erase_if(known.loops, [loop](const auto &entry) { return entry.second == loop; });
        std::erase_if(known.contexts, [loop](const auto &entry) { return entry.second == loop; });
    }
    release(loop);
}

__attribute__((visibility("default"))) pa_context *pa_context_new(pa_mainloop_api *api, const char *name)
{
    static const auto make = libraryFunction<pa_context *(*)(pa_mainloop_api *, const char *)>("pa_context_new");
    pa_context *context = make(api, name);
    recordContext(context, api);
    return context;
}

__attribute__((visibility("default"))) pa_context *pa_context_new_with_proplist(pa_mainloop_api *api, const char *name,
                                                                                const pa_proplist *properties)
{
    static const auto make = libraryFunction<pa_context *(*)(pa_mainloop_api *, const char *, const pa_proplist *)>(
        "pa_context_new_with_proplist");
    pa_context *context = make(api, name, properties);
    recordContext(context, api);
    return context;
}

__attribute__((visibility("default"))) void pa_context_disconnect(pa_context *context)
{
    static const auto disconnect = libraryFunction<void (*)(pa_context *)>("pa_context_disconnect");
    const olto::PulseLoopLock lock(loopOf(context));
    disconnect(context);
}

__attribute__((visibility("default"))) void pa_context_unref(pa_context *context)
{
    static const auto unref = libraryFunction<void (*)(pa_context *)>("pa_context_unref");
    const olto::PulseLoopLock lock(loopOf(context));
    unref(context);
}

} // extern "C"
