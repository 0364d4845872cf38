#include "SlowOpeningFixture.h"

#include <gst/gst.h>

#include <condition_variable>
#include <mutex>

namespace zelvo::test {

namespace {

std::mutex holdMutex; // guards holding
std::condition_variable released;
bool holding = false;

GstElementClass* parentClass = nullptr;
GType sourceType = G_TYPE_INVALID; // the synthetic camera's own source

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        std::unique_lock lock(holdMutex);
        released.wait(lock, [] { return !holding; });
    }
    return parentClass->change_state(element, transition);
}

// A subclass of the synthetic camera's own source that waits on its way to READY while held. It takes that
// source's name, so every synthetic camera built afterwards is one.
GType slowSourceType() {
    static GType type = [] {
        GstElementFactory* factory = gst_element_factory_find("videotestsrc");
        if (factory == nullptr) {
            return G_TYPE_INVALID;
        }
        auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
        gst_object_unref(factory);
        if (loaded == nullptr) {
            return G_TYPE_INVALID;
        }
        const GType parent = gst_element_factory_get_element_type(loaded);
        gst_object_unref(loaded);
        sourceType = parent;
        GTypeQuery query;
        g_type_query(parent, &query);
        GTypeInfo info{};
        info.class_size = static_cast<guint16>(query.class_size);
        info.instance_size = static_cast<guint16>(query.instance_size);
        info.class_init = [](gpointer klass, gpointer) {
            parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
            GST_ELEMENT_CLASS(klass)->change_state = &changeState;
        };
        return g_type_register_static(parent, "ZelvoSlowTestSource", &info, GTypeFlags{});
    }();
    return type;
}

} // namespace

SlowOpening::SlowOpening() {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    const GType type = slowSourceType();
    installed_ = type != G_TYPE_INVALID && gst_element_register(nullptr, "videotestsrc", GST_RANK_NONE, type);
    std::lock_guard lock(holdMutex);
    holding = installed_;
}

SlowOpening::~SlowOpening() {
    release();
    if (installed_) {
        gst_element_register(nullptr, "videotestsrc", GST_RANK_NONE, sourceType);
    }
}

void SlowOpening::release() {
    {
        std::lock_guard lock(holdMutex);
        holding = false;
    }
    released.notify_all();
}

} // namespace zelvo::test
