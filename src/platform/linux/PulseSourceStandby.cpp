#include "platform/linux/PulseSourceStandby.h"

#include "platform/linux/PulseLoopLock.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <utility>

namespace olto {

namespace {

void dropOperation(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

PulseSourceStandby::PulseSourceStandby(QByteArray applicationName, int latencyMs)
    : m_applicationName(std::move(applicationName)), m_latencyMs(latencyMs)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    pa_threaded_mainloop_set_name(m_loop, "olto.micstandby");
    {
        PulseLoopLock lock(m_loop);
        connectContext();
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        {
            PulseLoopLock lock(m_loop);
            dropContext();
        }
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

PulseSourceStandby::~PulseSourceStandby()
{
    if (!m_loop)
        return;
    // The loop's thread ends first, so that none of its callbacks runs while the stream and the
    // context are taken apart and nothing of theirs is left for the loop to look at; then the
    // loop goes. A loop thread left running into the process's end aborts inside the library.
    pa_threaded_mainloop_stop(m_loop);
    dropContext();
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void PulseSourceStandby::refresh()
{
    if (!m_loop || !m_isContextGone.load())
        return;
    PulseLoopLock lock(m_loop);
    connectContext();
}

QString PulseSourceStandby::heldSource() const
{
    if (!m_loop)
        return {};
    PulseLoopLock lock(m_loop);
    return QString::fromUtf8(m_heldSource);
}

void PulseSourceStandby::dropContext()
{
    dropStream();
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseSourceStandby::connectContext()
{
    dropContext();
    m_isContextGone = false;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_applicationName.constData());
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), m_applicationName.constData(), properties);
    pa_proplist_free(properties);
    if (!m_context) {
        m_isContextGone = true;
        return;
    }
    pa_context_set_state_callback(m_context, &PulseSourceStandby::onContextState, this);
    // A desktop without a sound server stays without one: starting one is not ours to do.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        m_isContextGone = true;
}

void PulseSourceStandby::dropStream()
{
    m_heldSource.clear();
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseSourceStandby::onContextState(pa_context *context, void *self)
{
    auto *standby = static_cast<PulseSourceStandby *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // A new default input, or an input that comes or goes (the default may be one of them),
        // is looked at again.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context *, pa_subscription_event_type_t event, uint32_t, void *self) {
                const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                const auto kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                if (facility == PA_SUBSCRIPTION_EVENT_SERVER
                    || (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE))
                    static_cast<PulseSourceStandby *>(self)->lookAtDefaultSource();
            },
            standby);
        dropOperation(pa_context_subscribe(
            context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE), nullptr, nullptr));
        standby->lookAtDefaultSource();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        standby->dropStream();
        standby->m_isContextGone = true;
        break;
    default:
        break;
    }
}

void PulseSourceStandby::lookAtDefaultSource()
{
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return;
    dropOperation(pa_context_get_server_info(
        m_context,
        [](pa_context *context, const pa_server_info *server, void *self) {
            if (!server || !server->default_source_name) {
                static_cast<PulseSourceStandby *>(self)->dropStream();
                return;
            }
            dropOperation(pa_context_get_source_info_by_name(
                context, server->default_source_name,
                [](pa_context *, const pa_source_info *source, int isLast, void *self) {
                    if (isLast < 0)
                        static_cast<PulseSourceStandby *>(self)->dropStream();
                    else if (source)
                        static_cast<PulseSourceStandby *>(self)->holdOn(*source);
                },
                self));
        },
        this));
}

void PulseSourceStandby::holdOn(const pa_source_info &source)
{
    if (source.flags & PA_SOURCE_HARDWARE) {
        dropStream();
        return;
    }
    if (m_stream && m_heldSource == source.name)
        return;
    dropStream();
    // The sample format matters little, as nothing is ever delivered; the input's own spares the
    // server a resampler.
    m_stream = pa_stream_new(m_context, "microphone standby", &source.sample_spec, &source.channel_map);
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, &PulseSourceStandby::onStreamState, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(m_latencyMs) * PA_USEC_PER_MSEC, &source.sample_spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, source.name, &attributes, flags) < 0) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        return;
    }
    m_heldSource = source.name;
}

void PulseSourceStandby::onStreamState(pa_stream *stream, void *self)
{
    auto *standby = static_cast<PulseSourceStandby *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // The input went away (the stream is not moved elsewhere): whatever is the default now is
    // looked at when the server says the input was removed.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && stream == standby->m_stream)
        standby->dropStream();
}

} // namespace olto
