#include "app/AppHotKeys.h"

#include "platform/core/MainQueue.h"
#include "platform/input/HotKeys.h"
#include "settings/DiagLog.h"

#include <QString>

#include <cassert>

namespace zelvo {

const std::vector<AppHotKeys::Entry>& AppHotKeys::recordingKeys() {
    static const std::vector<Entry> entries{
        {2, 'p', Command::togglePause},     {3, 'm', Command::addMarker},    {4, 'd', Command::toggleDrawing},
        {5, 'b', Command::toggleBoard},     {6, 'z', Command::toggleZoom},   {7, 'r', Command::toggleRegion},
        {8, '=', Command::zoomIn},          {9, '-', Command::zoomOutStep},  {10, 'a', Command::zoomToArea},
        {11, 'f', Command::toggleSpotlight}, {12, 'c', Command::togglePresenter}, {13, 'k', Command::toggleKit},
        {14, 't', Command::prompterKey},    {20, '1', Command::scene1},      {21, '2', Command::scene2},
        {22, '3', Command::scene3},         {23, '4', Command::scene4},
    };
    return entries;
}

AppHotKeys::AppHotKeys(std::shared_ptr<HotKeys> keys, std::function<void(Command)> perform)
    : keys_(std::move(keys)), perform_(std::move(perform)) {}

void AppHotKeys::registerToggle() { registerEntry(toggleKey); }

// All at once: the desktop is waited on once for the whole table, not once per key.
void AppHotKeys::setRecordingKeys(bool on) {
    const std::vector<Entry>& entries = recordingKeys();
    if (!on) {
        std::vector<uint32_t> ids;
        ids.reserve(entries.size());
        for (const Entry& entry : entries) {
            ids.push_back(entry.id);
        }
        keys_->unregisterKeys(ids);
        return;
    }
    std::vector<HotKeys::KeyRegistration> keys;
    keys.reserve(entries.size());
    for (const Entry& entry : entries) {
        keys.push_back({entry.id, entry.key, action(entry.command)});
    }
    const std::vector<int> statuses = keys_->registerKeys(std::move(keys));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        logRefusal(entries[i], statuses[i]);
    }
}

std::function<void()> AppHotKeys::action(Command command) const {
    return [perform = perform_, command] {
        assert(MainQueue::isMainThread());
        perform(command);
    };
}

void AppHotKeys::logRefusal(const Entry& entry, int status) {
    if (status != HotKeys::statusOK) {
        DiagLog::write(QStringLiteral("atajo %1 no disponible (%2)").arg(entry.id).arg(status));
    }
}

void AppHotKeys::registerEntry(const Entry& entry) {
    logRefusal(entry, keys_->registerKey(entry.id, entry.key, action(entry.command)));
}

} // namespace zelvo
