#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zelvo {

class HotKeys;

// The program's system-wide shortcuts on top of the platform's hot keys: Control-G for the whole run,
// and the recording keys while a recording runs or is paused. Lives on the GUI thread; every action runs
// there.
class AppHotKeys {
public:
    // What a key does; each names one operation of the recorder.
    enum class Command {
        toggleRecording,
        togglePause,
        addMarker,
        toggleDrawing,
        toggleBoard,
        toggleZoom,
        toggleRegion,
        zoomIn,
        zoomOutStep,
        zoomToArea,
        toggleSpotlight,
        togglePresenter,
        toggleKit,
        prompterKey,
        scene1,
        scene2,
        scene3,
        scene4,
    };

    struct Entry {
        uint32_t id;
        char key; // the key's position on the US layout
        Command command;
    };

    static constexpr Entry toggleKey{1, 'g', Command::toggleRecording};
    // The seventeen keys that exist only during a recording, in registration order.
    static const std::vector<Entry>& recordingKeys();

    // `perform` runs the command of a pressed key.
    AppHotKeys(std::shared_ptr<HotKeys> keys, std::function<void(Command)> perform);
    AppHotKeys(const AppHotKeys&) = delete;
    AppHotKeys& operator=(const AppHotKeys&) = delete;

    // Takes Control-G; it is never given back.
    void registerToggle();
    // Takes (true) or gives back (false) every recording key. A key that another program holds is
    // logged and the walk goes on.
    void setRecordingKeys(bool on);

    HotKeys& keys() const { return *keys_; }

private:
    void registerEntry(const Entry& entry);
    std::function<void()> action(Command command) const;
    static void logRefusal(const Entry& entry, int status);

    std::shared_ptr<HotKeys> keys_;
    std::function<void(Command)> perform_;
};

} // namespace zelvo
