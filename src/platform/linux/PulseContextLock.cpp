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
//
// The library's own function is the next definition after the program's when the library is in
// the process's global scope, as it is when a program links it. When only a plugin loaded it, in
// the plugin's private scope, there is no next definition, and the loaded library is asked by
// name instead. Every call of the library made here is found that way, so this file works without
// the library linked. A call that cannot be passed on anywhere stops the process with a line that
// names it: calling through a null pointer, in the middle of the exit handlers, would crash
// without one.
//
// Ending the process with quick_exit before the engines go would also avoid the abort, but it
// skips the exit handlers and static destructors that finish the program's work: the debug log's
// last lines, the saved agent tasks' write still in flight, and Qt's own clean-up of the desktop
// connections and the sound devices. The engines' teardown is made safe instead.

#include "platform/linux/PulseLoopLock.h"

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <cstdio>
#include <cstdlib>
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

// The library's own definition of `name`; never null.
void *libraryAddress(const char *name)
{
    if (void *next = dlsym(RTLD_NEXT, name))
        return next;
    // Kept open, so that what it gives stays valid for the life of the process.
    if (void *library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        if (void *own = dlsym(library, name))
            return own;
    }
    std::fprintf(stderr, "olto: the sound server's client library has no %s to pass this call to; stopping\n", name);
    std::fflush(stderr);
    std::abort();
}

template <typename Function>
Function libraryFunction(const char *name)
{
    return reinterpret_cast<Function>(libraryAddress(name));
}

// The loop calls the lock makes, found like every other.
const olto::PulseLoopCalls &loopCalls()
{
    static const olto::PulseLoopCalls calls{
        libraryFunction<int (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_in_thread"),
        libraryFunction<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_lock"),
        libraryFunction<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_unlock"),
    };
    return calls;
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
    static const auto apiOf =
        libraryFunction<pa_mainloop_api *(*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_get_api");
    pa_threaded_mainloop *loop = make();
    if (loop) {
        Registry &known = registry();
        const std::lock_guard guard(known.mutex);
        known.loops.emplace_back(apiOf(loop), loop);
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
    const olto::PulseLoopLock lock(loopOf(context), loopCalls());
    disconnect(context);
}

__attribute__((visibility("default"))) void pa_context_unref(pa_context *context)
{
    static const auto unref = libraryFunction<void (*)(pa_context *)>("pa_context_unref");
    const olto::PulseLoopLock lock(loopOf(context), loopCalls());
    unref(context);
}

} // extern "C"
