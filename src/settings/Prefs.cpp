#include "settings/Prefs.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// Storage forms by kind.
QVariant stored(const QString& text) { return text; }
QVariant stored(int64_t number) { return QVariant::fromValue<qint64>(number); }
QVariant stored(double number) { return number; }
QVariant stored(bool flag) { return flag; }
template <SettingEnum E>
QVariant stored(E value) {
    return rawValue(value);
}
QVariant stored(const std::optional<Rect>& region) {
    // An invalid QVariant removes the key.
    return region ? QVariant(QString::fromStdString(region->toString())) : QVariant();
}

// Read rules by kind.
QString readText(const UserDefaults& d, const QString& key, const QString& fallback = QString()) {
    return d.string(key).value_or(fallback);
}

template <SettingEnum E>
E readEnum(const UserDefaults& d, const QString& key, E fallback) {
    const QVariant value = d.object(key);
    if (value.typeId() != QMetaType::QString) {
        return fallback;
    }
    return fromRaw<E>(value.toString()).value_or(fallback);
}

int64_t readInteger(const UserDefaults& d, const QString& key) {
    return d.integer(key);
}

double readDouble(const UserDefaults& d, const QString& key, double fallback) {
    const QVariant value = d.object(key);
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::LongLong) {
        return fallback;
    }
    return value.toDouble();
}

// A stored number held within its bounds; NaN, which no bound can hold, gives the default.
double readBoundedDouble(const UserDefaults& d, const QString& key, double fallback, Prefs::Bounds bounds) {
    const double value = readDouble(d, key, fallback);
    return std::isnan(value) ? fallback : std::clamp(value, bounds.low, bounds.high);
}

std::optional<bool> storedBoolean(const UserDefaults& d, const QString& key) {
    const QVariant value = d.object(key);
    if (value.typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return value.toBool();
}

bool readStrictBoolean(const UserDefaults& d, const QString& key, bool fallback) {
    return storedBoolean(d, key).value_or(fallback);
}

bool readLenientBoolean(const UserDefaults& d, const QString& key) {
    return d.boolean(key);
}

// "videoQuality" when it names a case, else the older "highResolution" switch.
VideoQuality readVideoQuality(const UserDefaults& d) {
    const QVariant value = d.object(QStringLiteral("videoQuality"));
    if (value.typeId() == QMetaType::QString) {
        if (const auto quality = fromRaw<VideoQuality>(value.toString())) {
            return *quality;
        }
    }
    const bool highResolution = storedBoolean(d, QStringLiteral("highResolution")).value_or(true);
    return highResolution ? VideoQuality::retina : VideoQuality::fullHD;
}

// The stored region when it lies within the display: the bounds apply to the standardised rectangle,
// and a NaN fails every comparison.
std::optional<Rect> readRegion(const UserDefaults& d) {
    const std::optional<QString> text = d.string(QStringLiteral("recordRegion"));
    if (!text) {
        return std::nullopt;
    }
    const Rect region = Rect::fromString(text->toStdString());
    const bool inside = region.width() > 0.05 && region.height() > 0.05 && region.minX() >= 0 &&
                        region.minY() >= 0 && region.maxX() <= 1.001 && region.maxY() <= 1.001;
    if (!inside) {
        return std::nullopt;
    }
    return region;
}

template <class T>
void reloadOne(Published<T>& current, const Published<T>& fresh) {
    if (!(current.get() == fresh.get())) {
        current = fresh.get();
    }
}

} // namespace

QString Prefs::cappedScript(const QString& text) {
    if (text.size() <= maxScriptLength) {
        return text;
    }
    const qsizetype length = text.at(maxScriptLength - 1).isHighSurrogate() ? maxScriptLength - 1 : maxScriptLength;
    return text.first(length);
}

Prefs& Prefs::shared() {
    static Prefs* const instance = new Prefs(UserDefaults::standard());
    return *instance;
}

Prefs::Prefs(UserDefaults& defaults) : d(defaults) {
    bind(mode, QStringLiteral("mode"));
    bind(cameraID, QStringLiteral("cameraID"));
    bind(micID, QStringLiteral("micID"));
    bind(displayID, QStringLiteral("displayID"));
    bind(bubbleSize, QStringLiteral("bubbleSize"));
    bind(bubbleShape, QStringLiteral("bubbleShape"));
    bind(ringIndex, QStringLiteral("ringIndex"));
    bind(ringStyle, QStringLiteral("ringStyle"));
    bind(cornerFraction, QStringLiteral("cornerFraction"));
    bind(ringWeight, QStringLiteral("ringWeight"));
    bind(softShadow, QStringLiteral("softShadow"));
    bind(chameleonPalette, QStringLiteral("chameleonPalette"));
    bind(ringCustomHex, QStringLiteral("ringCustomHex"));
    bind(mirror, QStringLiteral("mirror"));
    bind(countdown, QStringLiteral("countdown"));
    bind(systemAudio, QStringLiteral("systemAudio"));
    bind(videoQuality, QStringLiteral("videoQuality"));
    bind(fps60, QStringLiteral("fps60"));
    bind(zoomLevel, QStringLiteral("zoomLevel"));
    bind(zoomAuto, QStringLiteral("zoomAuto"));
    bind(zoomFollow, QStringLiteral("zoomFollow"));
    bind(muteClicks, QStringLiteral("muteClicks"));
    bind(onboarded, QStringLiteral("onboarded"));
    bind(startPresenter, QStringLiteral("startPresenter"));
    bind(showName, QStringLiteral("showName"));
    bind(showPhone, QStringLiteral("showPhone"));
    // Connected before the write, so the store and every observer get the cut text.
    connect(scriptText.notifier(), &PublishedSignals::didChange, this, [this] {
        const bool tooLong = scriptText->size() > maxScriptLength;
        scriptCut_ = tooLong || assigningCutScript_;
        if (tooLong) {
            scriptText.setSilently(cappedScript(scriptText));
        }
    }, Qt::DirectConnection);
    bind(scriptText, QStringLiteral("scriptText"));
    bind(prompterOn, QStringLiteral("prompterOn"));
    bind(prompterSpeed, QStringLiteral("prompterSpeed"));
    bind(prompterFont, QStringLiteral("prompterFont"));
    bind(phoneSize, QStringLiteral("phoneSize"));
    bind(presenterName, QStringLiteral("presenterName"));
    bind(presenterRole, QStringLiteral("presenterRole"));
    bind(presenterStyle, QStringLiteral("presenterStyle"));
    bind(secondCameraID, QStringLiteral("secondCameraID"));
    bind(secondBubbleSize, QStringLiteral("secondBubbleSize"));
    bind(secondBubbleShape, QStringLiteral("secondBubbleShape"));
    bind(secondMirror, QStringLiteral("secondMirror"));
    bind(cursorHighlight, QStringLiteral("cursorHighlight"));
    bind(recordRegion, QStringLiteral("recordRegion"));
    readAll();
}

// The write of an assignment runs on the value's did-change signal, connected first and directly, so
// every path that assigns the value also writes it, before any other observer hears of the change.
template <class T>
void Prefs::bind(Published<T>& setting, const QString& key) {
    connect(setting.notifier(), &PublishedSignals::didChange, this,
            [this, &setting, key] { d.set(key, stored(setting.get())); }, Qt::DirectConnection);
}

void Prefs::readAll() {
    // Read silently: stored values that read as defaults stay in the store as they are.
    mode.setSilently(readEnum(d, QStringLiteral("mode"), RecordMode::screenCam));
    cameraID.setSilently(readText(d, QStringLiteral("cameraID")));
    micID.setSilently(readText(d, QStringLiteral("micID")));
    displayID.setSilently(readInteger(d, QStringLiteral("displayID")));
    bubbleSize.setSilently(readEnum(d, QStringLiteral("bubbleSize"), BubbleSize::m));
    bubbleShape.setSilently(readEnum(d, QStringLiteral("bubbleShape"), BubbleShape::circle));
    ringIndex.setSilently(readInteger(d, QStringLiteral("ringIndex")));
    ringStyle.setSilently(readEnum(d, QStringLiteral("ringStyle"), RingStyle::chameleon));
    softShadow.setSilently(readStrictBoolean(d, QStringLiteral("softShadow"), true));
    cornerFraction.setSilently(readDouble(d, QStringLiteral("cornerFraction"), 0.2));
    ringWeight.setSilently(readEnum(d, QStringLiteral("ringWeight"), RingWeight::medium));
    chameleonPalette.setSilently(readEnum(d, QStringLiteral("chameleonPalette"), ChameleonPalette::lime));
    ringCustomHex.setSilently(readText(d, QStringLiteral("ringCustomHex")));
    mirror.setSilently(readStrictBoolean(d, QStringLiteral("mirror"), true));
    countdown.setSilently(readStrictBoolean(d, QStringLiteral("countdown"), true));
    systemAudio.setSilently(readStrictBoolean(d, QStringLiteral("systemAudio"), false));
    videoQuality.setSilently(readVideoQuality(d));
    fps60.setSilently(readStrictBoolean(d, QStringLiteral("fps60"), false));
    zoomLevel.setSilently(readBoundedDouble(d, QStringLiteral("zoomLevel"), 2.0, zoomLevelBounds));
    zoomAuto.setSilently(readStrictBoolean(d, QStringLiteral("zoomAuto"), false));
    zoomFollow.setSilently(readStrictBoolean(d, QStringLiteral("zoomFollow"), true));
    muteClicks.setSilently(readStrictBoolean(d, QStringLiteral("muteClicks"), true));
    onboarded.setSilently(readLenientBoolean(d, QStringLiteral("onboarded")));
    startPresenter.setSilently(readLenientBoolean(d, QStringLiteral("startPresenter")));
    showName.setSilently(readLenientBoolean(d, QStringLiteral("showName")));
    showPhone.setSilently(readLenientBoolean(d, QStringLiteral("showPhone")));
    const QString script = readText(d, QStringLiteral("scriptText"));
    scriptCut_ = script.size() > maxScriptLength;
    scriptText.setSilently(cappedScript(script));
    if (scriptCut_) {
        d.set(QStringLiteral("scriptText"), scriptText.get());
    }
    prompterOn.setSilently(readStrictBoolean(d, QStringLiteral("prompterOn"), true));
    prompterSpeed.setSilently(readBoundedDouble(d, QStringLiteral("prompterSpeed"), 32.0, prompterSpeedBounds));
    prompterFont.setSilently(readBoundedDouble(d, QStringLiteral("prompterFont"), 28.0, prompterFontBounds));
    phoneSize.setSilently(readEnum(d, QStringLiteral("phoneSize"), BubbleSize::m));
    presenterName.setSilently(readText(d, QStringLiteral("presenterName")));
    presenterRole.setSilently(readText(d, QStringLiteral("presenterRole")));
    presenterStyle.setSilently(readEnum(d, QStringLiteral("presenterStyle"), PresenterStyle::framed));
    secondCameraID.setSilently(readText(d, QStringLiteral("secondCameraID"), QStringLiteral("none")));
    secondBubbleSize.setSilently(readEnum(d, QStringLiteral("secondBubbleSize"), BubbleSize::m));
    secondBubbleShape.setSilently(readEnum(d, QStringLiteral("secondBubbleShape"), BubbleShape::rounded));
    secondMirror.setSilently(readStrictBoolean(d, QStringLiteral("secondMirror"), false));
    cursorHighlight.setSilently(readStrictBoolean(d, QStringLiteral("cursorHighlight"), true));

    // The region alone is normalised in the store: a kept region is written anew, any other removed.
    recordRegion = readRegion(d);
}

void Prefs::reload() {
    const Prefs fresh(d);
    reloadOne(mode, fresh.mode);
    reloadOne(cameraID, fresh.cameraID);
    reloadOne(micID, fresh.micID);
    reloadOne(displayID, fresh.displayID);
    reloadOne(bubbleSize, fresh.bubbleSize);
    reloadOne(bubbleShape, fresh.bubbleShape);
    reloadOne(ringIndex, fresh.ringIndex);
    reloadOne(ringStyle, fresh.ringStyle);
    reloadOne(softShadow, fresh.softShadow);
    reloadOne(cornerFraction, fresh.cornerFraction);
    reloadOne(ringWeight, fresh.ringWeight);
    reloadOne(chameleonPalette, fresh.chameleonPalette);
    reloadOne(ringCustomHex, fresh.ringCustomHex);
    reloadOne(mirror, fresh.mirror);
    reloadOne(countdown, fresh.countdown);
    reloadOne(systemAudio, fresh.systemAudio);
    reloadOne(videoQuality, fresh.videoQuality);
    reloadOne(fps60, fresh.fps60);
    reloadOne(zoomLevel, fresh.zoomLevel);
    reloadOne(zoomAuto, fresh.zoomAuto);
    reloadOne(zoomFollow, fresh.zoomFollow);
    reloadOne(muteClicks, fresh.muteClicks);
    reloadOne(startPresenter, fresh.startPresenter);
    reloadOne(showName, fresh.showName);
    reloadOne(showPhone, fresh.showPhone);
    if (fresh.scriptCut_) {
        // Cut on reading: assigned also when the part kept equals the script held, so its observers
        // hear that it was cut.
        const QScopedValueRollback announcing(assigningCutScript_, true);
        scriptText = fresh.scriptText.get();
    } else {
        reloadOne(scriptText, fresh.scriptText);
    }
    reloadOne(prompterOn, fresh.prompterOn);
    reloadOne(prompterSpeed, fresh.prompterSpeed);
    reloadOne(prompterFont, fresh.prompterFont);
    reloadOne(phoneSize, fresh.phoneSize);
    reloadOne(presenterName, fresh.presenterName);
    reloadOne(presenterRole, fresh.presenterRole);
    reloadOne(presenterStyle, fresh.presenterStyle);
    reloadOne(secondCameraID, fresh.secondCameraID);
    reloadOne(secondBubbleSize, fresh.secondBubbleSize);
    reloadOne(secondBubbleShape, fresh.secondBubbleShape);
    reloadOne(secondMirror, fresh.secondMirror);
    reloadOne(cursorHighlight, fresh.cursorHighlight);
}

} // namespace zelvo
