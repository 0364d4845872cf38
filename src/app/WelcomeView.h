#pragma once

#include "app/Permissions.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QVariantAnimation;

namespace zelvo {

class PermissionRow;

// The content of the welcome window: greeting, the three permission rows, the privacy note and
// "Empezar". The rows follow the published states of its own Permissions model, which is read again
// when the view first appears and whenever the program becomes active (a permission granted in the
// desktop's settings shows when the user comes back). Dragging the background moves the window.
// Lives on the GUI thread.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(std::function<void()> onDone, Permissions::System system = Permissions::System::real(),
                         QWidget* parent = nullptr);
    ~WelcomeView() override;

    Permissions& perms() { return *perms_; }
    // True from the first appearance on; the header then rises into place once.
    bool appeared() const { return appear_; }
    // How far the header's entrance has gone: 0 hidden and 10 points low, 1 in place.
    double headerProgress() const { return progress_; }

    PermissionRow* screenRow() const { return screenRow_; }
    PermissionRow* cameraRow() const { return cameraRow_; }
    PermissionRow* microphoneRow() const { return microphoneRow_; }
    QAbstractButton* startButton() const { return start_; }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setProgress(double progress);
    void showScreenDetail();

    std::function<void()> onDone_;
    std::unique_ptr<Permissions> perms_;
    bool appear_ = false;
    double progress_ = 0;
    QWidget* headerSlot_ = nullptr;
    QWidget* header_ = nullptr;
    QVariantAnimation* entrance_ = nullptr;
    PermissionRow* screenRow_ = nullptr;
    PermissionRow* cameraRow_ = nullptr;
    PermissionRow* microphoneRow_ = nullptr;
    QAbstractButton* start_ = nullptr;
};

} // namespace zelvo
