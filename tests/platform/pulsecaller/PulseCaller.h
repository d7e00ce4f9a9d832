#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

// A shared library that calls the sound server's client library the way Qt's audio does: from a
// shared object of its own, through the library's versioned symbols, bound at run time.
extern "C" {

// The addresses this library's calls are bound to, for the program to compare with its own.
struct OltoTestPulseBindings {
    void *threadedMainloopNew;
    void *threadedMainloopFree;
    void *contextNew;
    void *contextDisconnect;
    void *contextUnref;
};
OltoTestPulseBindings olto_test_pulse_bindings();

pa_threaded_mainloop *olto_test_pulse_loop_new();
void olto_test_pulse_loop_free(pa_threaded_mainloop *loop);
pa_context *olto_test_pulse_context_new(pa_mainloop_api *api, const char *name);
void olto_test_pulse_context_disconnect(pa_context *context);
void olto_test_pulse_context_unref(pa_context *context);

// Makes a loop, starts it, makes a context on it and tears the context down from outside the
// loop's thread, then stops and frees the loop: every call the program's wrapper passes on. 0 when
// each step worked.
int olto_test_pulse_round_trip();
}
