#include "PulseCaller.h"

#define OLTO_TEST_EXPORT __attribute__((visibility("default")))

extern "C" {

OLTO_TEST_EXPORT OltoTestPulseBindings olto_test_pulse_bindings()
{
    return {reinterpret_cast<void *>(&pa_threaded_mainloop_new), reinterpret_cast<void *>(&pa_threaded_mainloop_free),
            reinterpret_cast<void *>(&pa_context_new), reinterpret_cast<void *>(&pa_context_disconnect),
            reinterpret_cast<void *>(&pa_context_unref)};
}

OLTO_TEST_EXPORT pa_threaded_mainloop *olto_test_pulse_loop_new()
{
    return pa_threaded_mainloop_new();
}

OLTO_TEST_EXPORT void olto_test_pulse_loop_free(pa_threaded_mainloop *loop)
{
    pa_threaded_mainloop_free(loop);
}

OLTO_TEST_EXPORT pa_context *olto_test_pulse_context_new(pa_mainloop_api *api, const char *name)
{
    return pa_context_new(api, name);
}

OLTO_TEST_EXPORT void olto_test_pulse_context_disconnect(pa_context *context)
{
    pa_context_disconnect(context);
}

OLTO_TEST_EXPORT void olto_test_pulse_context_unref(pa_context *context)
{
    pa_context_unref(context);
}

OLTO_TEST_EXPORT int olto_test_pulse_round_trip()
{
    pa_threaded_mainloop *loop = pa_threaded_mainloop_new();
    if (!loop)
        return 1;
    if (pa_threaded_mainloop_start(loop) != 0) {
        pa_threaded_mainloop_free(loop);
        return 2;
    }
    pa_threaded_mainloop_lock(loop);
    pa_context *context = pa_context_new(pa_threaded_mainloop_get_api(loop), "olto-test");
    pa_threaded_mainloop_unlock(loop);
    if (!context) {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        return 3;
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    return 0;
}

} // extern "C"
