#pragma once

#include "platform/core/Published.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace zelvo {

class Prefs;
class SetupToggle;

// The phone mirror rows: a switch for the phone window and, while it is on, whether a phone is
// connected and how to connect one. Turning the switch has the coordinator refresh its preview.
// GUI thread.
class PhoneSetup : public QWidget {
    Q_OBJECT
public:
    // deviceName: the connected phone's name, none without a phone (the phone manager's published
    // value); nullptr when no phone source exists, which reads as no phone.
    PhoneSetup(Prefs& prefs, const Published<std::optional<QString>>* deviceName, QWidget* parent = nullptr);

    SetupToggle* toggle() const { return toggle_; }
    QWidget* details() const { return details_; }
    QWidget* connectedLine() const { return connected_; }
    QLabel* connectedLabel() const { return connectedText_; }
    QLabel* cableHint() const { return cableHint_; }
    QLabel* androidLine() const { return android_; }

private:
    void refresh();

    Prefs& prefs_;
    const Published<std::optional<QString>>* deviceName_;
    SetupToggle* toggle_;
    QWidget* details_;
    QWidget* connected_;
    QLabel* connectedText_;
    QLabel* cableHint_;
    QLabel* android_;
};

} // namespace zelvo
