#pragma once

#include "theme/CachedShadow.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace zelvo {

class BarButton;
class LevelMeter;
class ObservableObject;
class PhoneBarButton;
class PrompterBarButton;
class SceneMenu;
class ZoomControls;

// The content of the recording control bar: the notice (toast) above one row with the time, the
// microphone level and the buttons of everything the presenter does while recording. It follows the
// recorder, the settings, the camera devices, the class kit, its panel and the teleprompter, and
// redraws on the next turn of the event loop after any of them announces a change. Lives on the GUI
// thread.
class ControlBarView : public QWidget {
    Q_OBJECT
public:
    explicit ControlBarView(QWidget* parent = nullptr);

    // The window's fixed height; the row sits 14 points above its bottom edge.
    static constexpr int height = 110;

    // Reads everything again, now.
    void refresh();
    // Follows the recorder that RecorderLink::shared() names now (it is installed after start-up).
    void watchRecorder();

    // The names of the row's items that are shown, in order: "time", "level", "pause", "marker",
    // "separator", "draw", "zoom", "area", "capsule", "spotlight", "zone", "scene", "camera",
    // "secondCamera", "restart", "discard", "whiteboard", "phone", "script", "material", "end".
    QStringList shownItems() const;
    // A button of the row or of its zoom group by that name; null when there is none.
    BarButton* button(const QString& name) const;
    QAbstractButton* endButton() const;
    SceneMenu* sceneMenu() const { return scene_; }
    ZoomControls* zoomControls() const { return zoom_; }
    LevelMeter* levelMeter() const { return meter_; }

    QString timeText() const;
    bool dotPaused() const;
    // The shown notice, none while there is none.
    std::optional<QString> toastText() const;
    QWidget* toast() const;

    // The zone button's right-click menu, made anew; the caller owns it.
    QMenu* makeZoneMenu(QWidget* parent = nullptr) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void follow(ObservableObject& object);

    QLabel* toast_;
    QWidget* row_;
    CachedShadow rowShadow_{12, 32, QPoint(0, 8), QColor(0, 0, 0, 115)}; // black at 0.45
    QWidget* timePill_;
    LevelMeter* meter_;
    QWidget* meterBox_;
    BarButton* pause_;
    QWidget* screenTools_[3];
    ZoomControls* zoom_;
    BarButton* zone_;
    SceneMenu* scene_;
    BarButton* camera_;
    BarButton* second_;
    BarButton* board_;
    PhoneBarButton* phone_;
    PrompterBarButton* script_;
    BarButton* material_;
    QAbstractButton* end_;
    QPointer<ObservableObject> recorder_;
    QMetaObject::Connection recorderConnection_;
    bool refreshPending_ = false;
};

} // namespace zelvo
