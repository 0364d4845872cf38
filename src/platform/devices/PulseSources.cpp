#include "platform/devices/PulseSources.h"

#include <pulse/pulseaudio.h>

#include <atomic>

namespace zelvo {

namespace {

constexpr const char* clientName = "Zelvo Studio";

struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};

struct ContextDeleter {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;

struct QueryState {
    PulseSources::Listing listing;
    bool sourcesDone = false;
    bool serverDone = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* state = static_cast<QueryState*>(data);
    if (eol != 0) {
        state->sourcesDone = true;
        return;
    }
    if (info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) {
        return;
    }
    const QString name = QString::fromUtf8(info->name);
    const QString description = info->description != nullptr ? QString::fromUtf8(info->description) : name;
    state->listing.microphones.push_back(CaptureDevice{name, description, DeviceKind::audio});
}

void onServer(pa_context*, const pa_server_info* info, void* data) {
    auto* state = static_cast<QueryState*>(data);
    if (info != nullptr && info->default_source_name != nullptr) {
        state->listing.defaultSource = QString::fromUtf8(info->default_source_name);
    }
    state->serverDone = true;
}

} // namespace

PulseSources::Listing PulseSources::query(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;

    MainloopPtr loop(pa_mainloop_new());
    if (!loop) {
        return {};
    }
    ContextPtr context(pa_context_new(pa_mainloop_get_api(loop.get()), clientName));
    if (!context) {
        return {};
    }
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return {};
    }

    // Runs the loop until done() holds; false when the deadline passes or the loop fails first.
    auto runUntil = [&](const auto& done) {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0) {
                return false;
            }
        }
        return true;
    };

    const bool ready = runUntil([&] {
        const pa_context_state_t s = pa_context_get_state(context.get());
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ready || pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        return {};
    }

    QueryState state;
    pa_operation* server = pa_context_get_server_info(context.get(), onServer, &state);
    pa_operation* sources = pa_context_get_source_info_list(context.get(), onSource, &state);
    const bool answered = server != nullptr && sources != nullptr && runUntil([&] {
        return (state.serverDone && state.sourcesDone) || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()));
    });
    // Cancelled before the context goes, so no callback can reach the state afterwards.
    for (pa_operation* operation : {server, sources}) {
        if (operation != nullptr) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
    }
    if (!answered || !state.serverDone || !state.sourcesDone) {
        return {};
    }
    state.listing.reached = true;
    return state.listing;
}

struct PulseSourceWatch::Impl {
    std::function<void()> changed;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr; // guarded by the loop's lock
    std::atomic<bool> connected{false};
    // Made odd once the subscription is in place, even again when the connection goes.
    std::atomic<uint64_t> epoch{0};

    void lost() {
        if (epoch % 2 == 1) {
            ++epoch;
        }
    }

    static void onState(pa_context* context, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(context, onEvent, self);
            if (pa_operation* op = pa_context_subscribe(
                    context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                    [](pa_context*, int success, void* data) {
                        auto* watch = static_cast<Impl*>(data);
                        if (success != 0 && watch->epoch % 2 == 0) {
                            ++watch->epoch;
                        }
                    },
                    self)) {
                pa_operation_unref(op);
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->connected = false;
            self->lost();
            break;
        default:
            break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void* data) {
        auto* self = static_cast<Impl*>(data);
        const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Source "change" events come with every volume change; only arrivals and departures count.
        const bool sourceCameOrWent =
            facility == PA_SUBSCRIPTION_EVENT_SOURCE && (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE);
        const bool serverChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER;
        if (sourceCameOrWent || serverChanged) {
            self->epoch += 2;
            self->changed();
        }
    }

    void dropContext() {
        if (context != nullptr) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
    }
};

PulseSourceWatch::PulseSourceWatch(std::function<void()> changed) : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    impl_->loop = pa_threaded_mainloop_new();
    if (impl_->loop != nullptr && pa_threaded_mainloop_start(impl_->loop) < 0) {
        pa_threaded_mainloop_free(impl_->loop);
        impl_->loop = nullptr;
    }
    ensureConnected();
}

PulseSourceWatch::~PulseSourceWatch() {
    if (impl_->loop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->dropContext();
    pa_threaded_mainloop_unlock(impl_->loop);
    pa_threaded_mainloop_stop(impl_->loop);
    pa_threaded_mainloop_free(impl_->loop);
}

uint64_t PulseSourceWatch::epoch() const { return impl_->epoch; }

void PulseSourceWatch::ensureConnected() {
    if (impl_->loop == nullptr || impl_->connected) {
        return;
    }
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->dropContext();
    impl_->lost();
    impl_->context = pa_context_new(pa_threaded_mainloop_get_api(impl_->loop), clientName);
    if (impl_->context != nullptr) {
        pa_context_set_state_callback(impl_->context, Impl::onState, impl_.get());
        // Connecting only starts here; the state callback follows on the loop's thread and clears the flag
        // when the connection fails.
        impl_->connected = true;
        if (pa_context_connect(impl_->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            impl_->connected = false;
        }
    }
    pa_threaded_mainloop_unlock(impl_->loop);
}

} // namespace zelvo
