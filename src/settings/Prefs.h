#pragma once

#include "platform/core/Published.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/geometry/Geometry.h"
#include "settings/SettingEnums.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelvo {

// The user's recording set-up: 40 settings, each a published value stored in the user defaults under
// its own name. Lives on the GUI thread; every read and assignment happens there.
//
// Reading a setting returns the value held in memory. Assigning one, by any path (`prefs.mirror = false`,
// `prefs.zoomLevel.set(2.5)`), sends objectWillChange, stores the value and writes it to the defaults at
// once; an equal value still notifies and writes. In-place changes assign once:
// `prefs.mirror = !prefs.mirror`, `prefs.zoomLevel = prefs.zoomLevel + 0.5`.
class Prefs : public ObservableObject {
    Q_OBJECT
public:
    // The program's one instance, on UserDefaults::standard(); made on first use, never released.
    static Prefs& shared();

    // Reads every setting from `defaults` (tests make their own on a store of theirs).
    explicit Prefs(UserDefaults& defaults);
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    // Brings the settings back in line with the store after it was written directly (settings profiles):
    // assigns each setting whose stored value differs from the one held, all but onboarded and
    // recordRegion. Unchanged settings neither notify nor write.
    void reload();

    UserDefaults& defaults() const { return d; }

    // The longest script kept, in characters (some 17 hours of reading aloud). Every settings profile
    // keeps a copy in the same file, which has a size limit of its own.
    static constexpr qsizetype maxScriptLength = 1'000'000;
    // What the longest script takes in the settings file, quotes and escapes of its line breaks included: at
    // most three bytes a character (only control characters other than line breaks and tabs take more).
    static constexpr std::size_t maxScriptFileSize = 3 * static_cast<std::size_t>(maxScriptLength) + 2;
    // The text cut to maxScriptLength, never inside a character.
    static QString cappedScript(const QString& text);
    // The script held was cut to fit: read so from the store (at the start or by reload), or assigned so,
    // until a script that fits is.
    bool scriptWasCut() const { return scriptCut_; }

    // The ranges that the controls changing these settings keep them in. A stored value outside its range (a
    // file edited by hand, or written by another program) is read as the nearest bound, so that no reader has
    // to guard against a teleprompter text of 1e5 points; a value that is no number reads as the default.
    struct Bounds {
        double low;
        double high;
    };
    static constexpr Bounds prompterSpeedBounds{8, 140};
    static constexpr Bounds prompterFontBounds{16, 56};
    // The remembered zoom level; the live one may go further.
    static constexpr Bounds zoomLevelBounds{1.5, 4.0};

private:
    UserDefaults& d;
    bool scriptCut_ = false;
    // Set while reload assigns a script that was cut when it was read.
    bool assigningCutScript_ = false;

public:
    Published<RecordMode> mode{RecordMode::screenCam, this};
    // Camera and microphone unique ids: empty selects the system default, "none" none.
    Published<QString> cameraID{QString(), this};
    Published<QString> micID{QString(), this};
    // 0, or a display that is gone, selects the main screen.
    Published<int64_t> displayID{0, this};
    Published<BubbleSize> bubbleSize{BubbleSize::m, this};
    Published<BubbleShape> bubbleShape{BubbleShape::circle, this};
    Published<int64_t> ringIndex{0, this};
    Published<RingStyle> ringStyle{RingStyle::chameleon, this};
    Published<double> cornerFraction{0.2, this};
    Published<RingWeight> ringWeight{RingWeight::medium, this};
    Published<bool> softShadow{true, this};
    Published<ChameleonPalette> chameleonPalette{ChameleonPalette::lime, this};
    // Hex text of a custom ring colour; when it is not a colour the preset of ringIndex applies.
    Published<QString> ringCustomHex{QString(), this};
    Published<bool> mirror{true, this};
    Published<bool> countdown{true, this};
    Published<bool> systemAudio{false, this};
    Published<VideoQuality> videoQuality{VideoQuality::retina, this};
    Published<bool> fps60{false, this};
    // Within zoomLevelBounds when read from the store.
    Published<double> zoomLevel{2.0, this};
    Published<bool> zoomAuto{false, this};
    Published<bool> zoomFollow{true, this};
    Published<bool> muteClicks{true, this};
    Published<bool> onboarded{false, this};
    Published<bool> startPresenter{false, this};
    Published<bool> showName{false, this};
    Published<bool> showPhone{false, this};
    // Never longer than maxScriptLength: a longer text is cut before it is stored or any observer hears of it.
    Published<QString> scriptText{QString(), this};
    Published<bool> prompterOn{true, this};
    // Points per second, within prompterSpeedBounds when read from the store.
    Published<double> prompterSpeed{32.0, this};
    // Points, within prompterFontBounds when read from the store.
    Published<double> prompterFont{28.0, this};
    Published<BubbleSize> phoneSize{BubbleSize::m, this};
    Published<QString> presenterName{QString(), this};
    Published<QString> presenterRole{QString(), this};
    Published<PresenterStyle> presenterStyle{PresenterStyle::framed, this};
    // "none" (the default) means no second camera; empty selects the system default camera.
    Published<QString> secondCameraID{QStringLiteral("none"), this};
    Published<BubbleSize> secondBubbleSize{BubbleSize::m, this};
    Published<BubbleShape> secondBubbleShape{BubbleShape::rounded, this};
    Published<bool> secondMirror{false, this};
    Published<bool> cursorHighlight{true, this};
    // The region of the display to record, in 0…1 units of the display, origin bottom left.
    Published<std::optional<Rect>> recordRegion{std::nullopt, this};

private:
    template <class T>
    void bind(Published<T>& setting, const QString& key);
    void readAll();
};

} // namespace zelvo
