#pragma once

#include <QString>

#include <optional>

namespace zelvo {

// What the kit asks of the recording coordinator. The coordinator registers itself with
// ClassKit::setRecorder at start-up; both calls arrive on the GUI thread.
class RecorderServices {
public:
    virtual ~RecorderServices() = default;

    // Marks the current moment of a running or paused recording as a chapter; otherwise nothing.
    virtual void addChapter(const QString& title, const std::optional<QString>& location) = 0;
    // Shows the text as the control bar's short notice.
    virtual void flashMessage(const QString& text) = 0;
};

} // namespace zelvo
