#pragma once

#include "platform/devices/CaptureDevice.h"
#include "platform/geometry/Screens.h"
#include "settings/SettingEnums.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace zelvo {

class BubbleSettingsSection;
class LevelMeter;
class ModePicker;
class NameTagSetup;
class PhoneSetup;
class Prefs;
class ProfilesMenu;
class ResolutionRow;
class SegmentedPicker;
class SetupCard;
class SetupRow;
class SetupToggle;
class StyledButton;

// The content of the set-up panel "Nueva grabación": mode, camera and microphone with a live level,
// name tag, phone, class material, script and, behind "Más opciones", screen and second camera, the
// bubble's look, quality and sound, zoom and pointer, and the large-camera layouts; and the button that
// starts the recording. Every control writes its setting of Prefs at once. Changes that alter the live
// preview go to the coordinator, changes of the bubble's look to the bubble. Controls that do not apply
// to the mode are left out or dimmed. Each time the view appears it lists the devices afresh and replaces
// a stored camera, microphone or screen that is gone. It reports its height so that the window fits it.
// GUI thread.
class SetupView : public QWidget {
    Q_OBJECT
public:
    explicit SetupView(QWidget* parent = nullptr);

    // The stored device choice after the devices were listed: "none" stays; an identifier of a listed
    // device stays; anything else becomes the system default, else the first device, else "none".
    static QString repairedDevice(const QString& stored, const std::vector<CaptureDevice>& listed,
                                  const std::optional<CaptureDevice>& systemDefault);
    // A stored display that is not among the screens becomes 0, the main screen.
    static int64_t repairedDisplay(int64_t stored, const std::vector<Screen>& screens);

    // Lists the devices and makes the repairs, as when the view appears.
    void appear();

    // The height the content needs, its padding included.
    double contentHeight() const;

    // Whether the extra cards are shown ("panel.mas").
    bool moreOptions() const { return moreOptions_; }
    void toggleMoreOptions();

    // Parts, for the panel and for tests.
    QAbstractButton* closeButton() const { return close_; }
    ProfilesMenu* profilesMenu() const { return profiles_; }
    ModePicker* modePicker() const { return modePicker_; }
    SetupRow* cameraRow() const { return cameraRow_; }
    QComboBox* cameraPicker() const { return cameraPicker_; }
    QComboBox* micPicker() const { return micPicker_; }
    QWidget* levelLine() const { return levelLine_; }
    NameTagSetup* nameTag() const { return nameTag_; }
    PhoneSetup* phone() const { return phone_; }
    // Names the devices that did not answer; hidden while every device does.
    QLabel* unansweredNotice() const { return unanswered_; }
    SetupToggle* startPresenterToggle() const { return startPresenter_; }
    SetupCard* materialCard() const { return materialCard_; }
    SetupCard* scriptCard() const { return scriptCard_; }
    StyledButton* startButton() const { return start_; }
    QAbstractButton* optionsButton() const { return options_; }
    QWidget* extraCards() const { return extras_; }
    QWidget* sourcesCard() const { return sourcesCard_; }
    SetupRow* displayRow() const { return displayRow_; }
    QComboBox* displayPicker() const { return displayPicker_; }
    SetupRow* secondCameraRow() const { return secondCameraRow_; }
    QComboBox* secondCameraPicker() const { return secondCameraPicker_; }
    SetupCard* bubbleCard() const { return bubbleCard_; }
    SetupCard* qualityCard() const { return qualityCard_; }
    SetupToggle* systemAudioToggle() const { return systemAudio_; }
    SetupCard* zoomCard() const { return zoomCard_; }
    SegmentedPicker* zoomPicker() const { return zoomPicker_; }
    SetupCard* presenterCard() const { return presenterCard_; }
    SegmentedPicker* styleKindPicker() const { return styleKind_; }
    QWidget* sideRows() const { return sideRows_; }
    SegmentedPicker* sidePicker() const { return side_; }
    QAbstractButton* templatesButton() const { return templates_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The last line of the content.
    QWidget* footer() const { return footer_; }

    // The presenter style as one choice for both sides: sideRight stands for either side.
    static PresenterStyle styleKind(PresenterStyle stored);
    // What choosing a kind stores: choosing the side keeps a stored left side.
    static PresenterStyle storedStyle(PresenterStyle kind, PresenterStyle stored);

signals:
    // The content's height changed (points, padding included).
    void heightChanged(double height);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeSources();
    QWidget* makeExtras();
    void refresh();
    void refreshCameraChoices();
    void refreshMicChoices();
    void refreshUnanswered();
    void refreshDisplayChoices();
    void refreshSecondCameraChoices();
    void refreshMaterialTitle();
    void applyMoreOptions(bool animated);
    void reportHeight();
    void placeStartButton();
    void startRecording();

    Prefs& prefs_;
    std::vector<CaptureDevice> cameras_;
    std::vector<CaptureDevice> mics_;
    bool moreOptions_;
    double reportedHeight_ = 0;

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QAbstractButton* close_ = nullptr;
    ProfilesMenu* profiles_ = nullptr;
    ModePicker* modePicker_ = nullptr;
    QWidget* sourcesCard_ = nullptr;
    SetupRow* cameraRow_ = nullptr;
    QComboBox* cameraPicker_ = nullptr;
    QComboBox* micPicker_ = nullptr;
    QWidget* levelLine_ = nullptr;
    LevelMeter* level_ = nullptr;
    NameTagSetup* nameTag_ = nullptr;
    PhoneSetup* phone_ = nullptr;
    QLabel* unanswered_ = nullptr;
    SetupToggle* startPresenter_ = nullptr;
    SetupCard* materialCard_ = nullptr;
    SetupCard* scriptCard_ = nullptr;
    StyledButton* start_ = nullptr;
    QWidget* startPlace_ = nullptr;
    QAbstractButton* options_ = nullptr;
    QWidget* extras_ = nullptr;
    QVariantAnimation* extrasFade_ = nullptr;
    SetupRow* displayRow_ = nullptr;
    QComboBox* displayPicker_ = nullptr;
    SetupRow* secondCameraRow_ = nullptr;
    QComboBox* secondCameraPicker_ = nullptr;
    SetupCard* bubbleCard_ = nullptr;
    BubbleSettingsSection* bubbleSection_ = nullptr;
    SetupCard* qualityCard_ = nullptr;
    SetupToggle* systemAudio_ = nullptr;
    SetupCard* zoomCard_ = nullptr;
    SegmentedPicker* zoomPicker_ = nullptr;
    SetupCard* presenterCard_ = nullptr;
    SegmentedPicker* styleKind_ = nullptr;
    QWidget* sideRows_ = nullptr;
    SegmentedPicker* side_ = nullptr;
    QAbstractButton* templates_ = nullptr;
    QWidget* footer_ = nullptr;
};

} // namespace zelvo
